// The distortion kernels at their costliest settings on 48 kHz stereo, per
// block and beside sox and ffmpeg effects that do comparable work (KernelBench.h).
#include "KernelBench.h"

#include "Harnix/Distortion/CBitcrusher.h"
#include "Harnix/Distortion/CDistortion.h"
#include "Harnix/Distortion/COverdrive.h"
#include "Harnix/Distortion/CPhaseDistortion.h"
#include "Harnix/Distortion/CTS9Distortion.h"

namespace {

using kernelbench::kRate;

// A chord and hiss whose level swings by 20 dB every quarter second, up to full scale: the shapers
// spend time both in their curves and in their clipped ends.
std::vector<float> BusySignal(std::size_t frames, int channel)
{
    return kernelbench::MakeBusySignal({ 29u, 1.0f, 0.1f, 110.0f, 0.5f, 1650.0f, 0.3f, 0.2f }, frames, channel);
}

// The drive shapers cost the same at any setting; the largest drive keeps them in their clipped ends.
std::unique_ptr<CBasicFX> Distortion()
{
    auto kernel = std::make_unique<CDistortion>();
    kernel->Setup(2, 2);
    kernel->Coefficients(50.0f, 3000.0f, -20.0f, kRate);
    kernel->Reset();
    return kernel;
}

std::unique_ptr<CBasicFX> Overdrive()
{
    auto kernel = std::make_unique<COverdrive>();
    kernel->Setup(2, 2);
    kernel->Coefficients(24.0f, 3000.0f, -10.0f, kRate);
    kernel->Reset();
    return kernel;
}

// The Bitcrusher's dearest path: wrapping +50 dB of drive against a -10 dB clip level takes up to a
// thousand steps per full-scale sample, followed by both reductions.
std::unique_ptr<CBasicFX> BitcrusherWrap()
{
    auto kernel = std::make_unique<CBitcrusher>();
    kernel->Setup(2, 2);
    kernel->Coefficients(50.0f, -10.0f, 2.0f, 8.0f, 40.0f);
    return kernel;
}

// The usual path: clipping, then both reductions.
std::unique_ptr<CBasicFX> BitcrusherClip()
{
    auto kernel = std::make_unique<CBitcrusher>();
    kernel->Setup(2, 2);
    kernel->Coefficients(6.0f, 0.0f, 1.0f, 8.0f, 40.0f);
    return kernel;
}

// The clip distortion costs the same at any setting: eight sub-samples per frame.
std::unique_ptr<CBasicFX> ClipDistortion()
{
    auto kernel = std::make_unique<CTS9Distortion>();
    kernel->Setup(2, 2);
    kernel->Coefficients(50.0f, 720.0f, 50.0f, 100.0f, 2000.0f, 20000.0f, 12.0f, 3200.0f, 0.0f, 0.0f, kRate);
    return kernel;
}

// The phase distortion's dearest settings: the longest base delay swung by its whole depth, with a
// resonant filter that keeps the read point moving.
std::unique_ptr<CBasicFX> PhaseDistortion()
{
    auto kernel = std::make_unique<CPhaseDistortion>();
    kernel->Setup(2, 2, kRate);
    kernel->Coefficients(100.0f, 100.0f, 100.0f, 2000.0f, 100.0f, 0.0f, 1.0f, kRate);
    return kernel;
}

void DistortionBlocks(benchmark::State& state) { kernelbench::Blocks(state, &Distortion, &BusySignal); }
void OverdriveBlocks(benchmark::State& state) { kernelbench::Blocks(state, &Overdrive, &BusySignal); }
void BitcrusherWrapBlocks(benchmark::State& state) { kernelbench::Blocks(state, &BitcrusherWrap, &BusySignal); }
void BitcrusherClipBlocks(benchmark::State& state) { kernelbench::Blocks(state, &BitcrusherClip, &BusySignal); }
void ClipDistortionBlocks(benchmark::State& state) { kernelbench::Blocks(state, &ClipDistortion, &BusySignal); }
void PhaseDistortionBlocks(benchmark::State& state) { kernelbench::Blocks(state, &PhaseDistortion, &BusySignal); }

// overdrive: its own drive curve with an input gain and a DC-blocking high-pass.
void DistortionBesideOverdrive(benchmark::State& state)
{
    kernelbench::BesidePeer(
        state, &Distortion, &BusySignal, { "sox", "-V1", "-q", "IN", "-n", "overdrive", "50", "20" });
}

void OverdriveBesideOverdrive(benchmark::State& state)
{
    kernelbench::BesidePeer(
        state, &Overdrive, &BusySignal, { "sox", "-V1", "-q", "IN", "-n", "overdrive", "24", "20" });
}

// acrusher: 8 bits, one held sample per 40, linear steps, without its anti-aliasing and LFO.
void BitcrusherBesideAcrusher(benchmark::State& state)
{
    kernelbench::BesidePeer(state, &BitcrusherWrap, &BusySignal,
        kernelbench::Ffmpeg("acrusher=level_in=1:level_out=1:bits=8:mix=1:mode=lin:dc=1:aa=0:samples=40:lfo=0"));
}

void BitcrusherClipBesideAcrusher(benchmark::State& state)
{
    kernelbench::BesidePeer(state, &BitcrusherClip, &BusySignal,
        kernelbench::Ffmpeg("acrusher=level_in=1:level_out=1:bits=8:mix=1:mode=lin:dc=1:aa=0:samples=40:lfo=0"));
}

// asoftclip: its tanh curve at eight times the rate, as the clip distortion clips.
void ClipDistortionBesideAsoftclip(benchmark::State& state)
{
    kernelbench::BesidePeer(state, &ClipDistortion, &BusySignal,
        kernelbench::Ffmpeg("asoftclip=type=tanh:threshold=1:output=1:param=1:oversample=8"));
}

// flanger: an interpolated delay line swept by a sine over its whole 10 ms depth, fed back.
void PhaseDistortionBesideFlanger(benchmark::State& state)
{
    kernelbench::BesidePeer(state, &PhaseDistortion, &BusySignal,
        { "sox", "-V1", "-q", "IN", "-n", "flanger", "0", "10", "0", "100", "0.5", "sine", "50", "lin" });
}

} // namespace

BENCHMARK(DistortionBlocks)->Apply(kernelbench::BlockArgs);
BENCHMARK(OverdriveBlocks)->Apply(kernelbench::BlockArgs);
BENCHMARK(BitcrusherWrapBlocks)->Apply(kernelbench::BlockArgs);
BENCHMARK(BitcrusherClipBlocks)->Apply(kernelbench::BlockArgs);
BENCHMARK(ClipDistortionBlocks)->Apply(kernelbench::BlockArgs);
BENCHMARK(PhaseDistortionBlocks)->Apply(kernelbench::BlockArgs);
BENCHMARK(DistortionBesideOverdrive)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OverdriveBesideOverdrive)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BitcrusherBesideAcrusher)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BitcrusherClipBesideAcrusher)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ClipDistortionBesideAsoftclip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PhaseDistortionBesideFlanger)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
