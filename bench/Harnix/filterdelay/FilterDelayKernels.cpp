// The AutoFilter, Tape Delay and Stereo Delay kernels at their most expensive
// settings, 48 kHz stereo, beside the nearest sox and ffmpeg effects.
#include "EffectKernels.h"

#include "Harnix/Delay/CStereoDelay.h"
#include "Harnix/Delay/CTapeDelay.h"
#include "Harnix/Modulation/CAutoFilter.h"

namespace {

using namespace effectkernels;

// Worst cases: the 24 dB ladder at full resonance with both saturations, the LFO at full depth
// with its delay fade, an envelope that triggers and a stereo offset.
std::unique_ptr<CBasicFX> MakeAutoFilter()
{
    auto filter = std::make_unique<CAutoFilter>();
    filter->Setup(2, 2, kRate);
    filter->SetKeyInput(2);
    CAutoFilter::Settings s;
    s.inputDistortion = 100.0f;
    s.outputDistortion = 100.0f;
    s.cutoff = 60.0f;
    s.resonance = 100.0f;
    s.fatness = 50.0f;
    s.slope = 3.0f;
    s.lfoCoarse = 2.0f;
    s.modulation = 100.0f;
    s.stereoPhase = 90.0f;
    s.waveform = 2.0f;
    s.lfoDelay = 25.0f;
    s.threshold = -30.0f;
    s.envModulation = 50.0f;
    s.dynModulation = 50.0f;
    s.drySignal = 50.0f;
    s.sampleRate = kRate;
    filter->Coefficients(s);
    return filter;
}

// The ladder alone, as sox's low-pass does its work: 24 dB per octave near 1.3 kHz, no resonance, saturation,
// LFO or envelope.
std::unique_ptr<CBasicFX> MakeAutoFilterLadder()
{
    auto filter = std::make_unique<CAutoFilter>();
    filter->Setup(2, 2, kRate);
    CAutoFilter::Settings s;
    s.cutoff = 60.0f;
    s.slope = 3.0f;
    s.threshold = 0.0f;
    s.sampleRate = kRate;
    filter->Coefficients(s);
    return filter;
}

// A plain tape echo, as sox's echo does its work: no flutter and no oscillator, but the saturation and the
// band-pass in its loop, which are the tape's own.
std::unique_ptr<CBasicFX> MakeTapeEcho()
{
    auto tape = std::make_unique<CTapeDelay>();
    tape->Setup(2, 2, kRate);
    CTapeDelay::Settings s;
    s.coarse = 350.0f;
    s.feedback = 70.0f;
    s.smooth = 100.0f;
    s.sampleRate = kRate;
    tape->Coefficients(s);
    return tape;
}

// Flutter, oscillator, glide and heavy feedback all at work.
std::unique_ptr<CBasicFX> MakeTapeDelay()
{
    auto tape = std::make_unique<CTapeDelay>();
    tape->Setup(2, 2, kRate);
    CTapeDelay::Settings s;
    s.coarse = 350.0f;
    s.feedback = 70.0f;
    s.smooth = 100.0f;
    s.flutterRate = 10.0f;
    s.flutterIntensity = 50.0f;
    s.speed = 2.0f;
    s.lfoIntensity = 50.0f;
    s.sampleRate = kRate;
    tape->Coefficients(s);
    return tape;
}

// Both lines with feedback and cross feedback; every block crossfades a delay change.
struct StereoDelayUnderTest : CStereoDelay {
    bool longer = false;
    long OnProcess(SDXfer* in, SDXfer* out) override
    {
        CStereoDelay::Settings s;
        s.leftDelay = longer ? 301.0f : 300.0f;
        s.rightDelay = 450.0f;
        s.leftFeedback = s.rightFeedback = 60.0f;
        s.leftToRight = s.rightToLeft = 30.0f;
        s.leftInput = 3.0f;
        s.rightInput = 4.0f;
        s.sampleRate = kRate;
        Coefficients(s);
        longer = !longer;
        return CStereoDelay::OnProcess(in, out);
    }
};

std::unique_ptr<CBasicFX> MakeStereoDelay()
{
    auto delay = std::make_unique<StereoDelayUnderTest>();
    delay->Setup(2, 2, kRate);
    return delay;
}

// Noise at half of full scale.
std::vector<float> FilterDelaySignal(std::size_t frames, int channel)
{
    return testsupport::Noise(frames, 1u + static_cast<unsigned>(channel));
}

} // namespace

const effectkernels::Family& effectkernels::FilterDelayKernels()
{
    static const Family family { "filterdelay",
        {
            // No peer sweeps a resonant ladder: the worst case runs per block only.
            { "AutoFilter", &MakeAutoFilter, {}, {} },
            // Four poles of low-pass at the cutoff, as two two-pole sections.
            { "AutoFilterLadder", &MakeAutoFilterLadder, {}, { { "lowpass", "1300", "lowpass", "1300" } } },
            // One echo with feedback-like decay, ffmpeg's aecho with one tap and sox's echo, beside the worst case
            // and beside the plain echo alike.
            { "TapeDelay", &MakeTapeDelay, {},
                { { "ffmpeg", "aecho=0.8:0.9:350:0.7" }, { "echo", "0.8", "0.9", "350", "0.7" } } },
            { "TapeEcho", &MakeTapeEcho, {}, { { "echo", "0.8", "0.9", "350", "0.7" } } },
            // Two echo taps with feedback (echos), and a per-channel delay followed by an echo (adelay, aecho).
            { "StereoDelay", &MakeStereoDelay, {},
                { { "echos", "0.8", "0.7", "300", "0.6", "450", "0.6" },
                    { "ffmpeg", "adelay=300|450,aecho=0.8:0.7:300|450:0.6|0.6" } } },
        },
        &FilterDelaySignal };
    return family;
}
