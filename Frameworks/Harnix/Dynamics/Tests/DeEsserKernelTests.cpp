// The de-esser's kernel: its detector and cut filters against scipy models of
// the filter sections, the cut fading in while the sibilant band dominates, the
// monitors and stereo detectors. It links the effects' core alone, as a program that renders effects does.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/CDeEsser.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

using namespace dynamicstest;

namespace {

// The kernel's arguments in the order Coefficients takes them. The designated initialisers further
// down must keep to this order as well.
struct DeEsserSettings {
    float suppression = -10.0f;
    float sensitivity = 50.0f;
    float suppressionFrequency = 6000.0f;
    float detectorFrequency = 6000.0f;
    float smoothing = 0.0f;
    // 0 is the normal output, 1 plays the detector band and 2 the whole cut; at 3 the output is
    // scaled by the detector's activity.
    float monitor = 0.0f;
    float rate = kRate;

    long ApplyTo(CDeEsser& kernel) const
    {
        return kernel.Coefficients(
            suppression, sensitivity, suppressionFrequency, detectorFrequency, smoothing, monitor, rate);
    }
};

// A one-channel de-esser, set up before its coefficients are applied. Successive runs go through
// the same kernel, whose state a test can read in between.
class MonoDeEsser {
public:
    explicit MonoDeEsser(const DeEsserSettings& settings)
    {
        EXPECT_EQ(kernel.Setup(1, 1), 0);
        settings.ApplyTo(kernel);
    }
    std::vector<float> Run(std::vector<float> input) { return RunMono(kernel, std::move(input)); }

    CDeEsser kernel;
};

// The steady gain in dB of a sine through a fresh kernel with these settings, from the levels of
// the second half (sampled peaks would fall short of a high tone's amplitude).
double ToneGainDb(const DeEsserSettings& settings, float frequency, float level = 0.25f)
{
    MonoDeEsser deEsser(settings);
    // One second at the given rate, so the filters and the fade have half a second to settle
    // before the measured part begins.
    const std::size_t frames = static_cast<std::size_t>(settings.rate);
    const std::vector<float> in = Sine(frames, frequency, level, settings.rate);
    const std::vector<float> out = deEsser.Run(in);
    return Decibels(Rms(out, frames / 2) / Rms(in, frames / 2));
}

} // namespace

TEST(DeEsserKernel, SetupRefusesOtherChannelCountsAndCoefficientsClampEachArgument)
{
    CDeEsser kernel;
    SDXfer none[2] {};
    EXPECT_EQ(kernel.OnProcess(none, none), 0) << "nothing happens before set-up";
    EXPECT_EQ(kernel.Setup(0, 0), CDeEsser::kErrInputs);
    EXPECT_EQ(kernel.Setup(1, 2), CDeEsser::kErrOutputs);
    ASSERT_EQ(kernel.Setup(2, 2), 0);
    EXPECT_EQ(DeEsserSettings {}.ApplyTo(kernel), 0);
    // One value outside each argument's range, on one side only: the suppression frequency and the
    // rate are too low, the others too high.
    const float outside[7] = { 1, 101, 1199, 12001, 51, 4, 10999 };
    for (int argument = 0; argument < 7; ++argument)
        for (float bad : { outside[argument], std::numeric_limits<float>::quiet_NaN() }) {
            // Starts again from valid values for each try, so a clamped result can come only from
            // the argument replaced here. NaN gets its own try because it compares false with both
            // ends of a range.
            float v[7] = { -10, 50, 6000, 6000, 10, 0, kRate };
            v[argument] = bad;
            EXPECT_EQ(kernel.Coefficients(v[0], v[1], v[2], v[3], v[4], v[5], v[6]), CDeEsser::kClamped)
                << "argument " << argument << " at " << bad;
        }
}

// Collects the queries for all cases into one call of the reference program, then compares its
// answers with tones played through fresh kernels.
TEST(DeEsserKernel, DetectorAndCutMatchTheirModels)
{
    // "Det." plays the detector band without the sensitivity's gain; "Sup." the whole cut at all times.
    struct Case {
        float suppression, frequency, sensitivity, rate;
    };
    const std::vector<Case> cases
        = { { -10, 6000, 50, 44100 }, { -20, 2500, 0, 48000 }, { -3, 9000, 100, 96000 }, { -6, 12000, 20, 44100 } };
    const std::vector<float> frequencies = { 800, 2000, 4000, 6000, 9000, 14000 };
    std::ostringstream arguments;
    for (const Case& c : cases) {
        // Each case asks for a detector row and then a cut row. The sensitivity is not passed on,
        // so a monitor that let it change the level would miss the model.
        arguments << "detector " << c.frequency << ' ' << c.rate;
        for (float f : frequencies)
            arguments << ' ' << f;
        arguments << " -- cut " << c.suppression << ' ' << c.frequency << ' ' << c.rate;
        for (float f : frequencies)
            arguments << ' ' << f;
        arguments << " -- ";
    }
    const std::vector<double> expected = RunDynamicsReference(arguments.str());
    // An empty answer means the reference could not run, which skips the test instead of failing
    // it.
    if (expected.empty()) {
        GTEST_SKIP() << "scipy is not available to /usr/bin/python3";
    }
    ASSERT_EQ(expected.size(), 2 * cases.size() * frequencies.size());
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& k = cases[c];
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            SCOPED_TRACE(
                testing::Message() << k.frequency << " Hz at " << k.rate << ", measured at " << frequencies[i]);
            DeEsserSettings settings { .suppression = k.suppression,
                .sensitivity = k.sensitivity,
                .suppressionFrequency = k.frequency,
                .detectorFrequency = k.frequency,
                .rate = k.rate };
            // The rows alternate between detector and cut, six values each: case 1 at frequency 2
            // reads entries 14 and 20 of the 48.
            const double detector = expected[(2 * c) * frequencies.size() + i];
            const double cut = expected[(2 * c + 1) * frequencies.size() + i];
            settings.monitor = 1.0f;
            // At -60 dB the tone of 0.25 leaves at only 0.00025. Below that the detector is
            // checked through its computed response alone.
            if (detector > -60.0) {
                EXPECT_NEAR(ToneGainDb(settings, frequencies[i]), detector, 0.05);
            }
            settings.monitor = 2.0f;
            EXPECT_NEAR(ToneGainDb(settings, frequencies[i]), cut, 0.05);

            // The editor's response of one section: half the detector's two in dB.
            CDeEsser kernel;
            ASSERT_EQ(kernel.Setup(1, 1), 0);
            settings.ApplyTo(kernel);
            // The angle per sample: 6000 Hz at 48000 gives pi/4, so the sines passed are 0.707 and
            // 1, and the cosines 0.707 and 0.
            const double w = 2.0 * std::numbers::pi * frequencies[i] / k.rate;
            const float response
                = kernel.GetResponse(0, static_cast<float>(std::sin(w)), static_cast<float>(std::sin(2 * w)),
                    static_cast<float>(std::cos(w)), static_cast<float>(std::cos(2 * w)));
            EXPECT_NEAR(response, detector / 2.0, 0.01);
        }
    }
}

TEST(DeEsserKernel, CutsSibilanceOnlyWhileTheBandDominates)
{
    DeEsserSettings settings;
    // The fade of 10 ms is long over when ToneGainDb starts measuring, so the full cut is expected
    // rather than a part of it.
    settings.smoothing = 10.0f;
    // A sibilant tone at the detector frequency fades the cut in; a low tone leaves the signal alone.
    EXPECT_NEAR(ToneGainDb(settings, 6000.0f), -10.0, 0.05);
    EXPECT_NEAR(ToneGainDb(settings, 300.0f), 0.0, 0.01);
    {
        SCOPED_TRACE("suppression 0 dB: the output is the input whatever the detector does");
        DeEsserSettings none = settings;
        none.suppression = 0.0f;
        // Monitor 1 is left out because it plays the detector band, which differs from the input
        // even without suppression.
        for (float monitor : { 0.0f, 2.0f, 3.0f }) {
            none.monitor = monitor;
            MonoDeEsser deEsser(none);
            const std::vector<float> in = Sine(4096, 6000.0f, 0.5f);
            const std::vector<float> out = deEsser.Run(in);
            float activity = 1.0f;
            // The activity is read after the run, so at monitor 3 it belongs to the last frame and
            // only that frame is compared.
            if (monitor == 3.0f)
                activity = deEsser.kernel.Record(0)->activity;
            EXPECT_NEAR(out.back(), (in.back() + 1e-10f) * activity, 1e-7f) << "monitor " << monitor;
            if (monitor != 3.0f) {
                // The comparison is exact and so has to include the offset of 1e-10: a sample of 0
                // leaves as 1e-10, while at 0.5 single precision swallows it.
                for (std::size_t i = 0; i < in.size(); ++i)
                    ASSERT_EQ(out[i], in[i] + 1e-10f) << "monitor " << monitor << ", frame " << i;
            }
        }
    }
    {
        SCOPED_TRACE("smoothing 0 ms: the cut jumps in and out in the frame the band starts and stops dominating");
        DeEsserSettings hard = settings;
        hard.smoothing = 0.0f;
        MonoDeEsser deEsser(hard);
        deEsser.Run(Sine(4096, 6000.0f, 0.5f));
        EXPECT_EQ(deEsser.kernel.Record(0)->activity, 1.0f);
        EXPECT_EQ(deEsser.kernel.GetActivity(), 1);
        // Goes on with the same kernel, whose activity is 1 at this point, so the 0 expected next
        // shows the cut letting go. Both states are read at the end of a run.
        deEsser.Run(Sine(44100, 200.0f, 0.5f));
        EXPECT_EQ(deEsser.kernel.Record(0)->activity, 0.0f);
        EXPECT_EQ(deEsser.kernel.GetActivity(), 0);
    }
}

TEST(DeEsserKernel, StereoKeepsADetectorPerChannel)
{
    CDeEsser kernel;
    ASSERT_EQ(kernel.Setup(2, 2), 0);
    DeEsserSettings {}.ApplyTo(kernel);
    // The left channel is sibilant and the right is not. A detector shared by both would treat
    // them alike, and one of the two level checks at the end would fail.
    std::vector<float> sibilant = Sine(22050, 6000.0f, 0.5f), low = Sine(22050, 300.0f, 0.5f);
    std::vector<float> outL(22050), outR(22050);
    SDXfer in[2] = { Channel(sibilant), Channel(low) };
    SDXfer out[2] = { Channel(outL), Channel(outR) };
    kernel.Process(in, out, 0);
    EXPECT_EQ(kernel.Record(0)->active, 1);
    EXPECT_EQ(kernel.Record(1)->active, 0);
    EXPECT_EQ(kernel.GetActivity(), 1) << "either channel lights it";
    EXPECT_NEAR(Decibels(Rms(outL, 11025) / Rms(sibilant, 11025)), -10.0, 0.05);
    EXPECT_NEAR(Decibels(Rms(outR, 11025) / Rms(low, 11025)), 0.0, 0.01);
}
