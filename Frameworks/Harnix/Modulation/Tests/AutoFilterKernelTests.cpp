// The AutoFilter's kernel: its cutoff tables, coefficients, LFO, envelope and
// tempo sync and both filter kinds against scipy models. It links the effects'
// core alone, as a program that renders effects does.
#include "Harnix/Modulation/Tests/ModulationTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"

#include "Harnix/DSP/CLfoSync.h"
#include "Harnix/DSP/KernelLanes.h"
#include "Harnix/Modulation/CAutoFilter.h"
#include "TestSupport/PythonReference.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <sstream>
#include <vector>

namespace {

using modtest::kRate;

SDXfer Channel(std::vector<float>& samples) { return EffectRunner::Descriptor(samples.data(), long(samples.size())); }

// A kernel set up for a channel count and configured; runs signals keyed by themselves or a key.
class Filter {
public:
    explicit Filter(const CAutoFilter::Settings& settings, long channels = 1)
        : channels(channels)
    {
        EXPECT_EQ(kernel.Setup(channels, channels, settings.sampleRate), 0);
        kernel.SetKeyInput(2);
        kernel.Coefficients(settings);
    }
    std::vector<float> Run(std::vector<float> input, std::vector<float> key = {})
    {
        std::vector<float> output(input.size());
        SDXfer in[2] = { Channel(input), key.empty() ? SDXfer {} : Channel(key) };
        SDXfer out[1] = { Channel(output) };
        kernel.Process(in, out, 0);
        return output;
    }
    long channels;
    CAutoFilter kernel;
};

std::vector<float> Sine(std::size_t frames, double frequency, float level, double rate = kRate)
{
    return harnixtest::Sine(frames, frequency, rate, level);
}

// Gain in dB of output against input at a frequency over the last `span` samples.
double GainDb(const std::vector<float>& in, const std::vector<float>& out, double frequency, std::size_t span)
{
    auto amplitude = [&](const std::vector<float>& x) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = x.size() - span; i < x.size(); ++i) {
            const double phase = 2.0 * std::numbers::pi * frequency * double(i) / kRate;
            re += x[i] * std::cos(phase);
            im += x[i] * std::sin(phase);
        }
        return std::hypot(re, im);
    };
    return 20.0 * std::log10(amplitude(out) / amplitude(in));
}

std::string Join(const std::vector<double>& values)
{
    std::ostringstream s;
    for (double v : values)
        s << ' ' << v;
    return s.str();
}

CAutoFilter::Settings Plain(float cutoff, float slope)
{
    CAutoFilter::Settings s;
    s.cutoff = cutoff;
    s.slope = slope;
    s.envModulation = 0.0f;
    s.threshold = 0.0f;
    return s;
}

// Whole periods of each frequency inside the measured span keep the leakage out.
constexpr std::size_t kSpan = 8820;
const std::vector<double> kProbes { 100.0, 500.0, 1000.0, 2000.0, 5000.0 };

// One of the kernel's cutoff tables read at the settled filter's smoothed cutoff, between its
// entries in a straight line.
float AtSettledCutoff(const Filter& f, float (CAutoFilter::*table)(int) const)
{
    const float position = f.kernel.State(0)->smoothedCutoff;
    const int index = int(position);
    const float fraction = position - float(index);
    return (f.kernel.*table)(index) + fraction * ((f.kernel.*table)(index + 1) - (f.kernel.*table)(index));
}

// The gain in dB at a frequency of a filter at cutoff 60 settled on silence first.
double SettledGainDb(float slope, const std::vector<float>& settle, double frequency)
{
    Filter g(Plain(60.0f, slope));
    g.Run(settle);
    const std::vector<float> in = Sine(20000, frequency, 0.01f);
    const std::vector<float> out = g.Run(in);
    return GainDb(in, out, frequency, kSpan);
}

} // namespace

TEST(AutoFilterKernel, CutoffTablesFollowTheirFormulas)
{
    CAutoFilter filter;
    ASSERT_EQ(filter.Setup(1, 1, kRate), 0);
    EXPECT_DOUBLE_EQ(CAutoFilter::PositionFrequency(0), 20.0);
    EXPECT_NEAR(CAutoFilter::PositionFrequency(1023), 19865.0, 1.0) << "about 19.9 kHz";
    EXPECT_NEAR(CAutoFilter::PositionFrequency(512), 20.0 * std::pow(10.0, 1.5), 1e-9);
    for (int i : { 0, 100, 341, 512, 900, 1023 }) {
        const double f = CAutoFilter::PositionFrequency(i);
        const double w = f * 3.14159265359 / kRate;
        double a = (1.0 - 1.0 / std::tan(w)) / (1.0 + 1.0 / std::tan(w));
        if (a > 0.0)
            a /= f / 5000.0 + 1.0;
        EXPECT_FLOAT_EQ(filter.PoleAt(i), float(a)) << i;
        EXPECT_FLOAT_EQ(filter.GainAt(i), float(0.77 * (a + 1.0) / (f / 300000.0 + 1.0))) << i;
        EXPECT_FLOAT_EQ(filter.StateVariableAt(i), float(2.0 * std::sin(w))) << i;
        // Each stage's DC gain b · 1.3 / (1 + a) is about 1 over the audible range.
        if (f < 5000.0) {
            EXPECT_NEAR(filter.GainAt(i) * 1.3 / (1.0 + filter.PoleAt(i)), 1.0, 0.02) << i;
        }
    }
}

TEST(AutoFilterKernel, CoefficientExamples)
{
    CAutoFilter filter;
    ASSERT_EQ(filter.Setup(2, 2, kRate), 0);
    struct Case {
        const char* what;
        CAutoFilter::Settings settings;
        long regionGate;
    };
    CAutoFilter::Settings lowResonance;
    lowResonance.resonance = 59.0f;
    CAutoFilter::Settings highResonance;
    highResonance.resonance = 60.0f;
    CAutoFilter::Settings gateOn;
    gateOn.regionGate = 0.0f;
    for (const Case& c : { Case { "Region Gate ON", gateOn, 0 }, Case { "OFF, Resonance 59 %", lowResonance, 22050 },
             Case { "OFF, Resonance 60 %", highResonance, CAutoFilter::kEndlessTail } }) {
        filter.Coefficients(c.settings);
        EXPECT_EQ(filter.RegionGate(), c.regionGate) << c.what;
    }

    // A full up-and-down travel of 2 × depth at Coarse × Fine ÷ 100 Hz.
    CAutoFilter::Settings lfo;
    lfo.modulation = 100.0f;
    lfo.lfoCoarse = 2.0f;
    lfo.lfoFine = 100.0f;
    filter.Coefficients(lfo);
    EXPECT_FLOAT_EQ(filter.Depth(), 1023.0f);
    EXPECT_FLOAT_EQ(filter.LfoIncrement() * kRate / (2.0f * filter.Depth()), 2.0f);

    CAutoFilter::Settings clamped;
    clamped.cutoff = 150.0f;
    EXPECT_EQ(filter.Coefficients(clamped), CAutoFilter::kClamped);
    clamped.cutoff = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(filter.Coefficients(clamped), CAutoFilter::kClamped);
    // Dry Signal is held to its control's 0 … 200 % too.
    for (const float dry : { -50.0f, 250.0f, 1e30f }) {
        CAutoFilter::Settings loud;
        loud.drySignal = dry;
        EXPECT_EQ(filter.Coefficients(loud), CAutoFilter::kClamped) << dry;
    }
    CAutoFilter::Settings loudest;
    loudest.drySignal = CAutoFilter::kDrySignal.maximum;
    EXPECT_EQ(filter.Coefficients(loudest), 0);
    EXPECT_EQ(filter.Coefficients(CAutoFilter::Settings {}), 0);

    // A refused layout leaves the kernel without state: it processes nothing.
    EXPECT_EQ(filter.Setup(2, 1, kRate), CAutoFilter::kErrOutputs);
    EXPECT_EQ(filter.Setup(3, 3, kRate), CAutoFilter::kErrInputs);
    EXPECT_EQ(filter.State(0), nullptr);
    std::vector<float> x(64, 0.5f), y(64, 0.0f);
    SDXfer in[2] = { Channel(x), Channel(x) };
    SDXfer out[1] = { Channel(y) };
    EXPECT_EQ(filter.Process(in, out, 0), 0);
}

TEST(AutoFilterKernel, LfoDelayTimesAndStereoOffset)
{
    // ±50 gives 1000 ms, ±25 gives 62.5 ms: the fade covers about 90 % in that time.
    struct Case {
        float lfoDelay;
        double ms;
        float start;
    };
    for (const Case& c : { Case { 50.0f, 1000.0, 0.0f }, Case { -50.0f, 1000.0, 1.0f }, Case { 25.0f, 62.5, 0.0f } }) {
        CAutoFilter::Settings s = Plain(50.0f, 3.0f);
        s.modulation = 50.0f;
        s.lfoDelay = c.lfoDelay;
        s.threshold = -40.0f;
        Filter f(s);
        std::vector<float> burst(std::size_t(c.ms * kRate / 1000.0), 0.5f);
        f.Run(burst);
        EXPECT_NEAR(f.kernel.State(0)->lfoGain, c.start == 0.0f ? 0.9 : 0.1, 0.01) << c.lfoDelay;
    }

    // 90° is a quarter of the 2 × depth cycle: channel 1 starts depth / 2 later.
    CAutoFilter::Settings s = Plain(50.0f, 3.0f);
    s.modulation = 100.0f;
    s.stereoPhase = 90.0f;
    s.lfoCoarse = 0.0001f;
    s.lfoFine = 50.0f;
    CAutoFilter filter;
    ASSERT_EQ(filter.Setup(2, 2, kRate), 0);
    filter.Coefficients(s);
    std::vector<float> left(64), right(64), outL(64), outR(64);
    SDXfer in[4] = { Channel(left), Channel(right), Channel(left), Channel(right) };
    SDXfer out[2] = { Channel(outL), Channel(outR) };
    filter.Process(in, out, 0);
    EXPECT_NEAR(filter.State(1)->lfoPosition - filter.State(0)->lfoPosition, 1023.0f / 2.0f, 0.01f);
}

TEST(AutoFilterKernel, LfoWaveformsRandomDrawsAndModulationZero)
{
    // At one step per sample the position runs −depth .. depth; each waveform maps it as its table says.
    struct Case {
        float waveform;
        float position;
        float value;
    };
    const float depth = 1023.0f;
    for (const Case& c : { Case { 0, 300, 300 }, Case { 1, 300, -300 }, Case { 2, 300, 2 * 300 - depth },
             Case { 2, -300, 600 - depth }, Case { 3, 300, -depth }, Case { 3, -300, depth } }) {
        CAutoFilter::Settings s = Plain(0.0f, 3.0f);
        s.modulation = 100.0f;
        s.waveform = c.waveform;
        s.pulsewidth = 50.0f;
        s.lfoCoarse = 0.0001f;
        s.lfoFine = 50.0f;
        s.lfoDelay = -100.0f; // LFO gain starts at 1 at the trigger and holds there for a moment
        Filter f(s);
        // Start the LFO at the wanted position and let the smoothing settle on its value.
        const_cast<CAutoFilter::ChannelState*>(f.kernel.State(0))->lfoPosition = c.position;
        f.Run(std::vector<float>(400, 0.0f));
        EXPECT_NEAR(f.kernel.State(0)->smoothedLfo, c.value, 0.5f) << "waveform " << c.waveform;
    }

    // The wrap draws with state × 1664525 + 1013904223 and scales the signed state by depth × 2^−31.
    CAutoFilter::Settings s = Plain(0.0f, 3.0f);
    s.modulation = 100.0f;
    s.waveform = 4.0f;
    Filter f(s);
    const_cast<CAutoFilter::ChannelState*>(f.kernel.State(0))->lfoPosition = depth;
    f.Run(std::vector<float>(1, 0.0f));
    const std::uint32_t state = 1013904223u;
    EXPECT_EQ(f.kernel.State(0)->randomState, state);
    EXPECT_FLOAT_EQ(f.kernel.State(0)->randomValue, float(std::int32_t(state)) * depth * 4.656612873e-10f);

    // Modulation 0: depth 0, so the position is at depth every sample and the drawn value is 0.
    Filter still(Plain(50.0f, 3.0f));
    still.Run(Sine(2000, 440.0, 0.5f));
    EXPECT_EQ(still.kernel.State(0)->randomValue, 0.0f);
    EXPECT_EQ(still.kernel.State(0)->smoothedLfo, 0.0f);
}

TEST(AutoFilterKernel, EnvelopeFollowsTheKeyThroughItsStages)
{
    CAutoFilter::Settings s = Plain(50.0f, 3.0f);
    s.threshold = 0.0f;
    // 0 dB with a signal peaking at 0.6: no trigger.
    Filter quiet(s);
    quiet.Run(Sine(4410, 200.0, 0.6f));
    EXPECT_EQ(quiet.kernel.State(0)->envelopeStage, 0);
    EXPECT_LT(quiet.kernel.State(0)->envelope, 1e-6f);

    s.threshold = -20.0f;
    s.attack = 1.0f;
    s.decay = 10.0f;
    s.sustain = 50.0f;
    s.release = 10.0f;
    Filter f(s);
    std::vector<float> key(4410, 0.5f);
    f.Run(std::vector<float>(key.size(), 0.0f), key);
    EXPECT_EQ(f.kernel.State(0)->envelopeStage, 2) << "attack reached 0.9, now decay or sustain";
    EXPECT_NEAR(f.kernel.State(0)->envelope, 0.45f, 0.005f) << "sustain 50 % is 0.45";
    // The follower falls by 0.2 % a sample: below 0.1 (-20 dB) it still holds, below 0.05 it releases.
    const std::size_t toHalfThreshold = std::size_t(std::log(0.1 / 0.5) / std::log(1.0 - 0.002));
    f.Run(std::vector<float>(toHalfThreshold, 0.0f), std::vector<float>(toHalfThreshold, 0.0f));
    EXPECT_EQ(f.kernel.State(0)->envelopeStage, 2) << "the threshold is halved while a note is held";
    f.Run(std::vector<float>(400, 0.0f), std::vector<float>(400, 0.0f));
    EXPECT_EQ(f.kernel.State(0)->envelopeStage, 0);
    f.Run(std::vector<float>(4410, 0.0f), std::vector<float>(4410, 0.0f));
    EXPECT_LT(f.kernel.State(0)->envelope, 0.01f);
}

TEST(AutoFilterKernel, ResonanceAndEveryTapStayBounded)
{
    for (float slope = 0.0f; slope <= 8.0f; slope += 1.0f) {
        CAutoFilter::Settings s = Plain(70.0f, slope);
        s.resonance = 100.0f;
        s.modulation = 100.0f;
        s.lfoCoarse = 5.0f;
        s.fatness = 100.0f;
        Filter f(s);
        // The ladder's feedback is saturated; the state-variable filter rings up to about 1 / q.
        const float bound = slope < 4.0f ? 100.0f : 4.0f / 0.001f;
        for (float v : f.Run(Sine(20000, 1000.0, 4.0f)))
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < bound) << "slope " << slope << ": " << v;
    }
}

TEST(AutoFilterKernel, LadderAtResonanceZeroMatchesItsModel)
{
    for (float slope : { 0.0f, 3.0f }) {
        Filter f(Plain(60.0f, slope));
        const std::vector<float> settle(40000, 0.0f);
        f.Run(settle);
        const float a = AtSettledCutoff(f, &CAutoFilter::PoleAt);
        const float b = AtSettledCutoff(f, &CAutoFilter::GainAt);
        std::ostringstream args;
        args << "ladder " << kRate << ' ' << a << ' ' << b << Join(kProbes);
        std::vector<double> model
            = testsupport::RunPythonReference(AUTOFILTER_TEST_DIR "/autofilter_response.py", args.str());
        if (model.empty())
            GTEST_SKIP() << "numpy and scipy are not available";
        ASSERT_EQ(model.size(), kProbes.size());
        // Slope 3 is the whole ladder; slope 0 only its first stage, so a quarter of the dB.
        for (std::size_t i = 0; i < kProbes.size(); ++i) {
            const double expected = slope == 3.0f ? model[i] : model[i] / 4.0;
            EXPECT_NEAR(SettledGainDb(slope, settle, kProbes[i]), expected, 0.1)
                << kProbes[i] << " Hz, slope " << slope;
        }
    }
}

TEST(AutoFilterKernel, StateVariableOutputsMatchTheirModel)
{
    struct Case {
        float slope;
        int tap;
    };
    for (const Case& c : { Case { 4, 0 }, Case { 5, 1 }, Case { 6, 2 } }) {
        Filter f(Plain(60.0f, c.slope));
        const std::vector<float> settle(40000, 0.0f);
        f.Run(settle);
        const float F = AtSettledCutoff(f, &CAutoFilter::StateVariableAt);
        std::ostringstream args;
        args << "svf " << kRate << ' ' << F << ' ' << 1.201 << ' ' << c.tap << Join(kProbes);
        std::vector<double> model
            = testsupport::RunPythonReference(AUTOFILTER_TEST_DIR "/autofilter_response.py", args.str());
        if (model.empty())
            GTEST_SKIP() << "numpy and scipy are not available";
        ASSERT_EQ(model.size(), kProbes.size());
        for (std::size_t i = 0; i < kProbes.size(); ++i)
            EXPECT_NEAR(SettledGainDb(c.slope, settle, kProbes[i]), model[i], 0.1)
                << kProbes[i] << " Hz, slope " << c.slope;
    }
    // At Resonance 100 % q is 0.001 and the coefficient never exceeds 2 − q.
    CAutoFilter::Settings s = Plain(100.0f, 8.0f);
    s.resonance = 100.0f;
    Filter f(s, 1);
    for (float v : f.Run(Sine(20000, 15000.0, 0.5f)))
        ASSERT_TRUE(std::isfinite(v));
}

TEST(AutoFilterKernel, TheEnvelopeFollowsTheSideChainOrElseEachChannelsOwnInput)
{
    CAutoFilter::Settings s = Plain(50.0f, 3.0f);
    s.threshold = -20.0f;
    struct Case {
        const char* what;
        bool keyLeft;
        bool keyRight;
        bool loudLeftInput;
        std::int32_t left;
        std::int32_t right;
    };
    for (const Case& c : { Case { "a mono side chain keys both channels", true, false, false, 2, 2 },
             Case { "a stereo side chain keys each its own", true, true, false, 2, 0 },
             Case { "without a side chain each follows its input", false, false, true, 2, 0 } }) {
        CAutoFilter filter;
        ASSERT_EQ(filter.Setup(2, 2, kRate), 0);
        filter.SetKeyInput(2);
        filter.Coefficients(s);
        std::vector<float> loud(4410, 0.5f), quiet(4410, 0.0f), outL(4410), outR(4410);
        std::vector<float> inL = c.loudLeftInput ? loud : quiet, inR = quiet, keyL = loud, keyR = quiet;
        SDXfer in[4] = { Channel(inL), Channel(inR), c.keyLeft ? Channel(keyL) : SDXfer {},
            c.keyRight ? Channel(keyR) : SDXfer {} };
        SDXfer out[2] = { Channel(outL), Channel(outR) };
        filter.Process(in, out, 0);
        EXPECT_EQ(filter.State(0)->envelopeStage, c.left) << c.what;
        EXPECT_EQ(filter.State(1)->envelopeStage, c.right) << c.what;
    }
}

// The wide sample loop is the plain one in other instructions: the same bits out, for the ladder and the state-variable
// filter, with and without resonance, saturation, LFO and envelope.
TEST(AutoFilterKernel, WideAndPlainSampleLoopsAgreeBitForBit)
{
    const auto render = [](const CAutoFilter::Settings& s, bool wide) {
        harnix::lanes::SetWideKernels(wide);
        Filter f(s, 2);
        // Each channel keyed by its own input: the two descriptors RunKernel hands over.
        f.kernel.SetKeyInput(0);
        auto out = modtest::RunKernel(f.kernel, { testsupport::Noise(6000, 1), testsupport::Noise(6000, 2) }, 500);
        harnix::lanes::SetWideKernels(true);
        return out;
    };
    for (const float slope : { 1.0f, 3.0f, 6.0f })
        for (const float resonance : { 0.0f, 90.0f }) {
            CAutoFilter::Settings s = Plain(40.0f, slope);
            s.resonance = resonance;
            s.inputDistortion = s.outputDistortion = resonance;
            s.modulation = 80.0f;
            s.waveform = 2.0f;
            s.stereoPhase = 90.0f;
            s.threshold = -30.0f;
            s.envModulation = 50.0f;
            s.drySignal = 30.0f;
            const auto plain = render(s, false), wide = render(s, true);
            for (int c = 0; c < 2; ++c) {
                EXPECT_EQ(std::memcmp(wide[c].data(), plain[c].data(), wide[c].size() * sizeof(float)), 0)
                    << "slope " << slope << ", resonance " << resonance << ", channel " << c;
            }
        }
}
