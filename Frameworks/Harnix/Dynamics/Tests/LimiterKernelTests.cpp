// The limiter's kernel: its static curve, the worked examples, the ceiling that
// no output crosses, the gain that is down before a peak arrives through the
// look-ahead and its recovery after one. It links the effects' core alone, as a program that renders effects does.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/CLimiter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace dynamicstest;

namespace {

struct LimiterSettings {
    float gain = 0.0f;
    float lookahead = 0.0f;
    float softKnee = 0.0f;
    float release = 2.0f;
    float outputLevel = 0.0f;
    float rate = kRate;

    long ApplyTo(CLimiter& kernel) const
    {
        return kernel.Coefficients(gain, lookahead, softKnee, release, outputLevel, rate);
    }
};

class MonoLimiter {
public:
    explicit MonoLimiter(const LimiterSettings& settings)
    {
        EXPECT_EQ(kernel.Setup(1, 1, settings.rate), 0);
        settings.ApplyTo(kernel);
    }
    std::vector<float> Run(std::vector<float> input) { return RunMono(kernel, std::move(input)); }

    CLimiter kernel;
};

} // namespace

TEST(LimiterKernel, SetupRefusesOtherChannelCountsAndCoefficientsClampEachArgument)
{
    CLimiter kernel;
    SDXfer none[2] {};
    EXPECT_EQ(kernel.OnProcess(none, none), 0) << "nothing happens before set-up";
    EXPECT_EQ(kernel.Setup(3, 3, kRate), CLimiter::kErrInputs);
    EXPECT_EQ(kernel.Setup(1, 2, kRate), CLimiter::kErrOutputs);
    ASSERT_EQ(kernel.Setup(2, 2, kRate), 0);
    // The ring holds 50 ms at 200 kHz, so a later rate change keeps the whole look-ahead.
    EXPECT_EQ(kernel.RingLength(), 16384);
    EXPECT_EQ(LimiterSettings {}.ApplyTo(kernel), 0);
    const float outside[6] = { -21, 51, 2, 2001, 101, 10000 };
    for (int argument = 0; argument < 6; ++argument)
        for (float bad : { outside[argument], std::numeric_limits<float>::quiet_NaN() }) {
            float v[6] = { 0, 2, 0, 2, 0, kRate };
            v[argument] = bad;
            EXPECT_EQ(kernel.Coefficients(v[0], v[1], v[2], v[3], v[4], v[5]), CLimiter::kClamped)
                << "argument " << argument << " at " << bad;
        }
    LimiterSettings longest;
    longest.lookahead = 50.0f;
    longest.rate = 200000.0f;
    longest.ApplyTo(kernel);
    EXPECT_EQ(kernel.Lookahead(), 10000);
}

TEST(LimiterKernel, WorkedExamples)
{
    struct Case {
        const char* what;
        LimiterSettings settings;
        float input;
        float output;
    };
    for (const Case& c : {
             Case { "2.0 at 0 dB, hard knee: the gain settles at 0.5, the output clips at 0.999", {}, 2.0f, 0.999f },
             Case { "soft knee: the detector sees 4.0, target 0.4375, output 4 × 0.4375 × 0.5", { .softKnee = 1.0f },
                 2.0f, 0.875f },
             Case { "output level +1 dB still clips at 0.999", { .outputLevel = 1.0f }, 2.0f, 0.999f },
             Case { "output level -6 dB clips there", { .outputLevel = -6.0f }, 2.0f, std::pow(10.0f, -0.3f) },
             Case { "gain -20 dB, the bottom of its control", { .gain = -20.0f }, 0.5f, 0.05f },
             Case { "below the ceiling the signal passes", { .gain = 6.0f }, 0.25f, 0.25f * std::pow(10.0f, 0.3f) },
         }) {
        SCOPED_TRACE(c.what);
        MonoLimiter limiter(c.settings);
        EXPECT_NEAR(limiter.Run(Constant(4096, c.input)).back(), c.output, 1e-5f);
    }
    {
        SCOPED_TRACE("look-ahead 0 ms: no delay and the gain follows in one step");
        MonoLimiter limiter(LimiterSettings {});
        // After set-up the gain rises from 0 with the release.
        limiter.Run(Constant(4410, 0.5f));
        std::vector<float> step = Constant(16, 0.5f);
        std::fill(step.begin() + 8, step.end(), 2.0f);
        const std::vector<float> out = limiter.Run(step);
        EXPECT_NEAR(out[7], 0.5f, 1e-6f);
        EXPECT_FLOAT_EQ(out[8], 0.999f);
        EXPECT_FLOAT_EQ(limiter.kernel.Record(0)->gain, 0.5f);
    }
    {
        SCOPED_TRACE("release 2 ms at 44100 Hz: region gate 882");
        MonoLimiter limiter(LimiterSettings {});
        EXPECT_EQ(limiter.kernel.RegionGate(), 882);
    }
}

TEST(LimiterKernel, StaticCurveFollowsItsFormula)
{
    // A steady level L times the input gain g: hard knee 1 / max(L g, 1), soft knee with the signal
    // doubled and the output halved, 1 - (1 - 1 / max(2 L g, 1))²; then the output level and the ceiling.
    for (float knee : { 0.0f, 1.0f })
        for (float gain : { -6.0f, 0.0f, 12.0f })
            for (float outputLevel : { -10.0f, 0.0f })
                for (float levelDb : { -30.0f, -12.0f, -3.0f, 0.0f, 3.0f, 12.0f }) {
                    const float level = std::pow(10.0f, levelDb / 20.0f);
                    MonoLimiter limiter({ .gain = gain, .softKnee = knee, .outputLevel = outputLevel });
                    const float o = std::pow(10.0f, outputLevel / 20.0f);
                    float x = level * std::pow(10.0f, gain / 20.0f);
                    float target = 1.0f / std::max(x, 1.0f);
                    float scale = o;
                    if (knee == 1.0f) {
                        x *= 2.0f;
                        const float t = 1.0f - 1.0f / std::max(x, 1.0f);
                        target = 1.0f - t * t;
                        scale = o * 0.5f;
                    }
                    const float expected = std::min(x * target * scale, std::min(o, 0.999f));
                    EXPECT_NEAR(limiter.Run(Constant(8192, level)).back(), expected, 2e-5f * std::max(1.0f, expected))
                        << "knee " << knee << ", gain " << gain << ", output " << outputLevel << ", level " << levelDb;
                }
}

TEST(LimiterKernel, NoOutputCrossesTheCeiling)
{
    // Loud noise with bursts, in stereo, across look-aheads, knees, gains and output levels.
    std::vector<float> left(20000), right(20000);
    unsigned state = 99;
    for (std::size_t i = 0; i < left.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
        const float burst = (i / 2000) % 2 ? 8.0f : 0.3f;
        left[i] = burst * noise;
        right[i] = burst * std::sin(0.05f * static_cast<float>(i));
    }
    for (float lookahead : { 0.0f, 0.5f, 2.0f, 10.0f })
        for (float knee : { 0.0f, 1.0f })
            for (float gain : { 0.0f, 20.0f })
                for (float outputLevel : { -10.0f, -0.5f, 1.0f }) {
                    CLimiter kernel;
                    ASSERT_EQ(kernel.Setup(2, 2, kRate), 0);
                    LimiterSettings { .gain = gain,
                        .lookahead = lookahead,
                        .softKnee = knee,
                        .release = 50.0f,
                        .outputLevel = outputLevel }
                        .ApplyTo(kernel);
                    std::vector<float> l = left, r = right, outL(l.size()), outR(r.size());
                    for (std::size_t at = 0; at < l.size(); at += 500) {
                        auto part
                            = [at](std::vector<float>& v) { return EffectRunner::Descriptor(v.data() + at, 500); };
                        SDXfer in[2] = { part(l), part(r) };
                        SDXfer out[2] = { part(outL), part(outR) };
                        kernel.Process(in, out, static_cast<long>(at));
                    }
                    const float ceiling = std::min(std::pow(10.0f, outputLevel / 20.0f), 0.999f);
                    ASSERT_LE(std::max(Peak(outL), Peak(outR)), ceiling)
                        << "look-ahead " << lookahead << ", knee " << knee << ", gain " << gain << ", output "
                        << outputLevel;
                }
}

TEST(LimiterKernel, GainIsDownWhenAPeakArrivesThroughTheLookahead)
{
    // A step from 0.1 to 4.0 at frame 1000; with 10 ms of look-ahead it leaves 441 frames later, by
    // when the gain has covered 99 % of its way to 0.25 (exp(-4.6) of it is left): the quiet signal
    // just before the peak is turned down already, the peak itself leaves at about full scale.
    LimiterSettings settings;
    settings.lookahead = 10.0f;
    settings.release = 50.0f;
    MonoLimiter limiter(settings);
    // After set-up the gain rises from 0 with the release; the meter's first read ends that hold.
    limiter.Run(Constant(44100, 0.1f));
    limiter.kernel.GetGainReduction();
    std::vector<float> input = Constant(4000, 0.1f);
    std::fill(input.begin() + 1000, input.end(), 4.0f);
    const std::vector<float> before = limiter.Run(std::vector<float>(input.begin(), input.begin() + 1441));
    EXPECT_NEAR(before[999], 0.1f, 1e-5f);
    EXPECT_LT(before[1440], 0.1f * 0.26f) << "the step has not left yet";
    EXPECT_LT(limiter.kernel.Record(0)->gain, 0.25f + 0.011f * 0.75f);
    EXPECT_GT(limiter.kernel.Record(0)->gain, 0.25f);
    const std::vector<float> after = limiter.Run(std::vector<float>(input.begin() + 1441, input.end()));
    EXPECT_NEAR(after[0], 4.0f * limiter.kernel.Record(0)->gain, 0.02f) << "it leaves at about full scale";
    EXPECT_NEAR(after.back(), 0.999f, 1e-6f);
    // The meter holds the deepest gain: about 0.25, -12.04 dB, in the scale's -13.3 … -6 dB row.
    EXPECT_NEAR(limiter.kernel.GetGainReduction(), std::lround(2.0 * (12.04 * 3.0 + 24.0)), 1);
}

TEST(LimiterKernel, RecoversAtTheSlowerOfItsReleaseAndItsDetector)
{
    // A step from 4.0 down to 0.5 after the gain settled at 0.25. The target 1 / max(e, 1) follows
    // the detector, which falls toward 0.5 with its 160 ms coefficient: it passes 0.925 (90 % of the
    // way back) when e = 1.081, after ln(3.5 / 0.581) / (2300 / (44100 × 160)) = 5509 frames, and
    // reaches 1 after ln(7) / … = 5970. A quick release follows the target; a 2 s one leaves a tenth
    // after ln(10) / 2.3 × 2 s = 88298 frames, later by at most the 5970 the target took.
    struct Case {
        float release;
        long fewest, most;
    } cases[] = { { 2.0f, 5450, 5570 }, { 2000.0f, 88298, 88298 + 5970 } };
    for (const Case& c : cases) {
        // After set-up the gain rises from 0 with the release: settle for some 16 release times.
        MonoLimiter limiter({ .release = c.release });
        limiter.Run(Constant(std::max<std::size_t>(4096, std::size_t(c.release * 0.001f * kRate * 16)), 4.0f));
        // A slow release's single-precision steps stall a little short of the target.
        const float settled = limiter.kernel.Record(0)->gain;
        ASSERT_NEAR(settled, 0.25f, 1e-3f);
        const std::vector<float> output = limiter.Run(Constant(200000, 0.5f));
        std::vector<float> gain(output.size() - 1);
        for (std::size_t i = 0; i < gain.size(); ++i)
            gain[i] = output[i + 1] / 0.5f; // one frame of delay at no look-ahead
        const long frames = FramesToNinetyPercent(gain, settled, 1.0f);
        EXPECT_GE(frames, c.fewest) << "release " << c.release;
        EXPECT_LE(frames, c.most) << "release " << c.release;
    }
}
