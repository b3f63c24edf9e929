// The compact reverb's kernel: taps, filters and tails, the output against a
// scipy model, decay times by Schroeder integration, the self-clear at mix 0,
// modulation, refused set-ups and long blocks. It links the effects' core
// alone, its modulation's host being the plug-in base itself.
#include "Harnix/Reverb/Tests/GatedCompactTestSupport.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Harnix/Reverb/CVarnetVerb.h"

#include <sstream>

namespace {

using gatedcompact::Impulse;
using gatedcompact::kRate;
using gatedcompact::RunKernel;

struct Room {
    float mix = 100.0f;
    float predelay = 0.0f;
    float reflectivity = 50.0f;
    float size = 100.0f;
    float highCut = 6000.0f;
    float lowCut = 400.0f;
    float density = 100.0f;
    float rate = kRate;
    float modulationRate = 0.0f;
    float modulationInt = 0.0f;
    float modulationPhase = 0.0f;
};

// The plug-in base alone as the host whose rate the modulation reads, as a shell would be.
class RateHost : public CPROCFXPlugIn {
public:
    void OnExecute(bool) override { }
    long OnSetup() override { return 0; }
};

// A kernel with a host for its modulation, set up, given a room and reset (the wet ramp then
// stands at the mix).
struct Compact {
    explicit Compact(const Room& room, int channels = 1)
        : channels(channels)
    {
        host.SetSamplerate(room.rate);
        kernel.MyHost(&host);
        EXPECT_EQ(kernel.Setup(channels, channels, room.rate), 0);
        status = Apply(room);
        kernel.Reset();
    }
    long Apply(const Room& r)
    {
        const long result
            = kernel.Coefficients(r.mix, r.predelay, r.reflectivity, r.size, r.highCut, r.lowCut, r.density, r.rate);
        kernel.Coefficients(CVarnetVerb::kModulationRate, r.modulationRate);
        kernel.Coefficients(CVarnetVerb::kModulationIntensity, r.modulationInt);
        kernel.Coefficients(CVarnetVerb::kModulationPhase, r.modulationPhase);
        return result;
    }
    std::vector<std::vector<float>> Run(const std::vector<float>& signal, long block = 512)
    {
        return RunKernel(kernel, channels, signal, block);
    }
    RateHost host;
    CVarnetVerb kernel;
    int channels;
    long status = 0;
};

// A second-order band-pass a third of an octave wide around the frequency.
std::vector<float> ThirdOctave(const std::vector<float>& x, double frequency, double rate)
{
    const double w = 2.0 * 3.14159265358979 * frequency / rate;
    const double alpha = std::sin(w) / (2.0 * 4.32);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<float> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double v = b0 * x[n] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = v;
        y[n] = static_cast<float>(v);
    }
    return y;
}

} // namespace

TEST(VarnetVerbKernel, TapsFiltersAndTailsFollowTheSettings)
{
    CVarnetVerb refused;
    EXPECT_EQ(refused.Setup(2, 1, kRate), CVarnetVerb::kErrOutputs);
    EXPECT_EQ(refused.Setup(3, 3, kRate), CVarnetVerb::kErrInputs);

    Room room;
    Compact compact(room, 2);
    const CVarnetVerb& k = compact.kernel;
    EXPECT_EQ(k.LineLength(), 131072);
    // Room size 100 puts output tap 0 at 11025 samples plus the pre-delay offset (201 at 0 ms);
    // the second channel's taps are 1 % longer.
    EXPECT_EQ(k.PredelayOffset(), 201);
    EXPECT_EQ(k.OutputTap(0, 0), 11025 + 201);
    EXPECT_EQ(k.OutputTap(1, 0), 11135 + 201);
    EXPECT_EQ(k.InputTap(0, 3), 201);
    EXPECT_EQ(k.OutputTap(0, 3), 4410 + 201);
    EXPECT_FLOAT_EQ(k.AllpassGain(), 0.7f);

    struct Case {
        const char* what;
        float reflectivity;
        float highCut;
        long status;
        long tail;
    };
    for (const Case& c : { Case { "reflectivity 95 %", 95.0f, 6000.0f, 0, CVarnetVerb::kEndlessTail },
             Case { "reflectivity 50 %", 50.0f, 6000.0f, 0, 882000 },
             Case { "reflectivity 90 %", 90.0f, 6000.0f, 0, 882000 },
             Case { "high cut 12000 Hz", 50.0f, 12000.0f, 0, 882000 },
             Case { "high cut 15000 Hz", 50.0f, 15000.0f, CVarnetVerb::kClamped, 882000 } }) {
        SCOPED_TRACE(c.what);
        Room r;
        r.reflectivity = c.reflectivity;
        r.highCut = c.highCut;
        Compact each(r);
        EXPECT_EQ(each.status, c.status);
        EXPECT_EQ(each.kernel.RegionGate(), c.tail);
    }
    // The high cut follows the control to its top, 12000 Hz, and holds there.
    Room beyond, limit, lower;
    beyond.highCut = 15000.0f;
    limit.highCut = 12000.0f;
    lower.highCut = 10000.0f;
    EXPECT_EQ(Compact(beyond).kernel.HighCutCoefficient(), Compact(limit).kernel.HighCutCoefficient());
    EXPECT_GT(Compact(limit).kernel.HighCutCoefficient(), Compact(lower).kernel.HighCutCoefficient());

    // Pre-delay moves every tap by its length in samples.
    Room later;
    later.predelay = 100.0f;
    EXPECT_EQ(Compact(later).kernel.PredelayOffset(), 4410 + 201);
}

TEST(VarnetVerbKernel, MatchesTheModelWithAndWithoutModulation)
{
    struct Case {
        const char* what;
        Room room;
        int channels;
    };
    Room plain;
    plain.size = 40.0f;
    plain.reflectivity = 70.0f;
    Room modulated = plain;
    modulated.mix = 60.0f;
    modulated.predelay = 20.0f;
    modulated.highCut = 4000.0f;
    modulated.lowCut = 150.0f;
    modulated.density = 60.0f;
    modulated.rate = 48000.0f;
    modulated.modulationRate = 3.0f;
    modulated.modulationInt = 0.5f;
    modulated.modulationPhase = 90.0f;
    for (const Case& c : { Case { "unmodulated, mono", plain, 1 }, Case { "modulated, stereo", modulated, 2 } }) {
        SCOPED_TRACE(c.what);
        const std::size_t frames = 12000;
        Compact compact(c.room, c.channels);
        const std::vector<std::vector<float>> response = compact.Run(Impulse(frames));
        const Room& r = c.room;
        std::ostringstream arguments;
        arguments << "varnet";
        for (float v : { r.mix, r.predelay, r.reflectivity, r.size, r.highCut, r.lowCut, r.density, r.rate,
                 r.modulationRate, r.modulationInt, r.modulationPhase })
            arguments << ' ' << v;
        arguments << ' ' << c.channels << ' ' << frames;
        const std::vector<double> model = gatedcompact::Reference(arguments.str());
        if (model.empty())
            GTEST_SKIP() << "numpy and scipy are not available to /usr/bin/python3";
        ASSERT_EQ(model.size(), frames * static_cast<std::size_t>(c.channels));
        for (int channel = 0; channel < c.channels; ++channel) {
            double peak = 0.0, error = 0.0;
            for (std::size_t i = 1; i < frames; ++i) {
                const double expected = model[static_cast<std::size_t>(channel) * frames + i];
                peak = std::max(peak, std::fabs(expected));
                error = std::max(error, std::fabs(expected - double(response[static_cast<std::size_t>(channel)][i])));
            }
            EXPECT_GT(peak, 0.01) << "channel " << channel;
            EXPECT_LT(error, 1e-3 * peak) << "channel " << channel;
        }
    }
}

TEST(VarnetVerbKernel, DecayTimesByEnergyIntegrationMatchTheLoop)
{
    struct Case {
        float reflectivity;
        float size;
        float rate;
        float density;
    };
    // Without diffusion the loop is a plain delay: the decay follows from its length and gain at the
    // band-pass's peak. Diffusion adds the all-passes' delay to some frequencies, so the band then
    // decays more slowly, never faster.
    const Case cases[] = { { 80.0f, 20.0f, kRate, 0.0f }, { 60.0f, 40.0f, kRate, 0.0f }, { 90.0f, 10.0f, kRate, 0.0f },
        { 85.0f, 30.0f, 96000.0f, 0.0f }, { 80.0f, 20.0f, kRate, 100.0f } };
    const Room defaults;
    std::ostringstream arguments;
    arguments << "varnet-decay";
    for (const Case& c : cases)
        arguments << ' ' << c.reflectivity << ' ' << c.size << ' ' << defaults.highCut << ' ' << defaults.lowCut << ' '
                  << defaults.predelay << ' ' << c.rate;
    const std::vector<double> expected = gatedcompact::Reference(arguments.str());
    if (expected.empty())
        GTEST_SKIP() << "numpy and scipy are not available to /usr/bin/python3";
    ASSERT_EQ(expected.size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << c.reflectivity << " %, size " << c.size << ", " << c.rate << " Hz, density "
                                        << c.density);
        Room room;
        room.reflectivity = c.reflectivity;
        room.size = c.size;
        room.rate = c.rate;
        room.density = c.density;
        const double frequency = expected[2 * i], time = expected[2 * i + 1];

        Compact compact(room);
        const auto frames = static_cast<std::size_t>(1.5 * time * c.rate);
        const std::vector<float> response = compact.Run(Impulse(frames), 4096)[0];
        const std::vector<double> curve = gatedcompact::EnergyDecay(ThirdOctave(response, frequency, c.rate));
        const double measured = gatedcompact::DecayTime(curve, -5.0, -35.0, c.rate);
        if (c.density == 0.0f)
            EXPECT_NEAR(measured, time, 0.05 * time) << "at " << frequency << " Hz";
        else
            EXPECT_GT(measured, time) << "at " << frequency << " Hz";
    }
}

TEST(VarnetVerbKernel, MixZeroFadesToDryThenClearsOnceAndPassesTheInput)
{
    Room room;
    room.reflectivity = 95.0f;
    Compact compact(room, 2);
    compact.Run(gatedcompact::Noise(44100));
    room.mix = 0.0f;
    compact.Apply(room);
    const std::vector<float> noise = gatedcompact::Noise(512, 99);
    // The ramp glides by 0.001 per sample: below 1e-5 after 11508 samples, in the 23rd block.
    int wet = 0;
    while (compact.Run(noise)[1] != noise && wet < 100)
        ++wet;
    EXPECT_EQ(wet, 23);
    EXPECT_TRUE(compact.kernel.Cleared());
    for (int c = 0; c < 2; ++c) {
        const CVarnetVerb::ChannelState* s = compact.kernel.State(c);
        EXPECT_EQ(s->feedback, 0.0f);
        EXPECT_EQ(s->ramp, 0.0f);
        EXPECT_EQ(s->position, 0);
    }
    for (int block = 0; block < 4; ++block) {
        const auto out = compact.Run(noise);
        EXPECT_EQ(out[0], noise);
        EXPECT_EQ(out[1], noise);
    }
}

TEST(VarnetVerbKernel, ModulationPhaseRateAndIntensity)
{
    // 90 degrees in stereo: the right oscillator runs half a unit, a quarter cycle, ahead.
    Room room;
    room.modulationRate = 2.0f;
    room.modulationInt = 1.0f;
    room.modulationPhase = 90.0f;
    Compact stereo(room, 2);
    stereo.Run(gatedcompact::Noise(1000));
    const float left = stereo.kernel.State(0)->phase, right = stereo.kernel.State(1)->phase;
    const float ahead = right - left < -1.0f ? right - left + 2.0f : right - left;
    EXPECT_NEAR(ahead, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(stereo.kernel.PhaseIncrement(), 4.0f / kRate);
    EXPECT_FLOAT_EQ(stereo.kernel.ModulationDepth(), 200.0f);
    // A phase of −170 degrees stays inside the oscillator's range.
    room.modulationPhase = -170.0f;
    stereo.Apply(room);
    stereo.Run(gatedcompact::Noise(64));
    EXPECT_GE(stereo.kernel.State(1)->phase, -1.0f);
    EXPECT_LT(stereo.kernel.State(1)->phase, 1.0f);

    // Intensity 0 leaves the tail unmodulated whatever the rate.
    Room still;
    still.reflectivity = 80.0f;
    Room fast = still;
    fast.modulationRate = 50.0f;
    const std::vector<float> noise = gatedcompact::Noise(20000);
    EXPECT_EQ(Compact(still).Run(noise), Compact(fast).Run(noise));
    fast.modulationInt = 0.3f;
    EXPECT_NE(Compact(still).Run(noise), Compact(fast).Run(noise));

    // Without a host the modulation settings are ignored.
    CVarnetVerb alone;
    EXPECT_EQ(alone.Coefficients(CVarnetVerb::kModulationIntensity, 1.0f), 0);
    EXPECT_EQ(alone.ModulationDepth(), 0.0f);
}

TEST(VarnetVerbKernel, ARefusedSetUpLeavesItInertAndLongBlocksMatchShortOnes)
{
    for (bool setUpBefore : { false, true }) {
        CVarnetVerb kernel;
        if (setUpBefore) {
            ASSERT_EQ(kernel.Setup(2, 2, kRate), 0);
        }
        EXPECT_EQ(kernel.Setup(2, 1, kRate), CVarnetVerb::kErrOutputs);
        kernel.Coefficients(50.0f, 20.0f, 50.0f, 100.0f, 6000.0f, 400.0f, 100.0f, kRate);
        std::vector<float> input = Impulse(256), left(256, 0.5f), right(256, 0.5f);
        SDXfer in[4] = { EffectRunner::Descriptor(input.data(), 256), EffectRunner::Descriptor(input.data(), 256) };
        SDXfer out[2] = { EffectRunner::Descriptor(left.data(), 256), EffectRunner::Descriptor(right.data(), 256) };
        EXPECT_EQ(kernel.Process(in, out, 0), 0);
        EXPECT_EQ(kernel.Reset(), 0);
        EXPECT_EQ(left, std::vector<float>(256, 0.5f));
        EXPECT_EQ(right, std::vector<float>(256, 0.5f));
    }

    Room room;
    room.modulationRate = 5.0f;
    room.modulationInt = 0.4f;
    room.modulationPhase = 45.0f;
    const std::vector<float> noise = gatedcompact::Noise(3 * 4096 + 7);
    EXPECT_EQ(Compact(room, 2).Run(noise, static_cast<long>(noise.size())), Compact(room, 2).Run(noise, 4096));
}

TEST(VarnetVerbKernel, AlwaysInPassesTheDrySignalAtFullLevel)
{
    Room room;
    std::vector<float> normal = Compact(room).Run(Impulse(64))[0];
    Compact always(room);
    always.kernel.SetAlwaysIn(true);
    std::vector<float> full = always.Run(Impulse(64))[0];
    // At a mix of 100 % the ramp stands at 1: the dry signal is gone unless it always passes.
    EXPECT_NEAR(normal[0], 0.0f, 1e-6f);
    EXPECT_NEAR(full[0], 1.0f, 1e-6f);
}
