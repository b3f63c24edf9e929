// The distortion kernels at their costliest settings, beside sox and ffmpeg
// effects that do comparable work, on a chord whose level swings up to full
// scale.
#include "EffectKernels.h"

#include "Harnix/Distortion/CBitcrusher.h"
#include "Harnix/Distortion/CDistortion.h"
#include "Harnix/Distortion/COverdrive.h"
#include "Harnix/Distortion/CPhaseDistortion.h"
#include "Harnix/Distortion/CTS9Distortion.h"

namespace {

using namespace effectkernels;

// A chord and hiss whose level swings by 20 dB every quarter second, up to full scale: the shapers
// spend time both in their curves and in their clipped ends.
std::vector<float> DistortionSignal(std::size_t frames, int channel)
{
    return MakeBusySignal({ 29u, 1.0f, 0.1f, 110.0f, 0.5f, 1650.0f, 0.3f, 0.2f }, frames, channel);
}

// The drive shapers cost the same at any setting; the largest drive keeps them in their clipped ends.
std::unique_ptr<CBasicFX> MakeDistortion()
{
    auto kernel = std::make_unique<CDistortion>();
    kernel->Setup(2, 2);
    kernel->Coefficients(50.0f, 3000.0f, -20.0f, kRate);
    kernel->Reset();
    return kernel;
}

std::unique_ptr<CBasicFX> MakeOverdrive()
{
    auto kernel = std::make_unique<COverdrive>();
    kernel->Setup(2, 2);
    kernel->Coefficients(24.0f, 3000.0f, -10.0f, kRate);
    kernel->Reset();
    return kernel;
}

// The Bitcrusher's dearest path: wrapping +50 dB of drive against a -10 dB clip level takes up to a
// thousand steps per full-scale sample, followed by both reductions.
std::unique_ptr<CBasicFX> MakeBitcrusherWrap()
{
    auto kernel = std::make_unique<CBitcrusher>();
    kernel->Setup(2, 2);
    kernel->Coefficients(50.0f, -10.0f, 2.0f, 8.0f, 40.0f);
    return kernel;
}

// The usual path: clipping, then both reductions.
std::unique_ptr<CBasicFX> MakeBitcrusherClip()
{
    auto kernel = std::make_unique<CBitcrusher>();
    kernel->Setup(2, 2);
    kernel->Coefficients(6.0f, 0.0f, 1.0f, 8.0f, 40.0f);
    return kernel;
}

// The clip distortion costs the same at any setting: eight sub-samples per frame.
std::unique_ptr<CBasicFX> MakeClipDistortion()
{
    auto kernel = std::make_unique<CTS9Distortion>();
    kernel->Setup(2, 2);
    kernel->Coefficients(50.0f, 720.0f, 50.0f, 100.0f, 2000.0f, 20000.0f, 12.0f, 3200.0f, 0.0f, 0.0f, kRate);
    return kernel;
}

// The phase distortion's dearest settings: the longest base delay swung by its whole depth, with a
// resonant filter that keeps the read point moving.
std::unique_ptr<CBasicFX> MakePhaseDistortion()
{
    auto kernel = std::make_unique<CPhaseDistortion>();
    kernel->Setup(2, 2, kRate);
    kernel->Coefficients(100.0f, 100.0f, 100.0f, 2000.0f, 100.0f, 0.0f, 1.0f, kRate);
    return kernel;
}

// acrusher: 8 bits, one held sample per 40, linear steps, without its anti-aliasing and LFO.
std::vector<std::string> Acrusher()
{
    return { "ffmpeg", "acrusher=level_in=1:level_out=1:bits=8:mix=1:mode=lin:dc=1:aa=0:samples=40:lfo=0" };
}

} // namespace

const effectkernels::Family& effectkernels::DistortionKernels()
{
    static const Family family { "distortion",
        {
            // overdrive: its own drive curve with an input gain and a DC-blocking high-pass.
            { "Distortion", &MakeDistortion, {}, { { "overdrive", "50", "20" } } },
            { "Overdrive", &MakeOverdrive, {}, { { "overdrive", "24", "20" } } },
            { "BitcrusherWrap", &MakeBitcrusherWrap, {}, { Acrusher() } },
            { "BitcrusherClip", &MakeBitcrusherClip, {}, { Acrusher() } },
            // asoftclip: its tanh curve at eight times the rate, as the clip distortion clips.
            { "ClipDistortion", &MakeClipDistortion, {},
                { { "ffmpeg", "asoftclip=type=tanh:threshold=1:output=1:param=1:oversample=8" } } },
            // flanger: an interpolated delay line swept by a sine over its whole 10 ms depth, fed back.
            { "PhaseDistortion", &MakePhaseDistortion, {},
                { { "flanger", "0", "10", "0", "100", "0.5", "sine", "50", "lin" } } },
        },
        &DistortionSignal };
    return family;
}
