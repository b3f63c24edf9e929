// The modulated delay kernel: fixed delays, the comb response with width 0,
// constant modulation, stereo phase, anti-pitch and the region gate, as the
// kernel's cases give them. It links the effects' core alone.
#include "Harnix/Modulation/Tests/ModulationTestSupport.h"

#include "Harnix/Modulation/CModDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace {

using modtest::kRate;
using modtest::Peak;

// Drives CModDelay directly, without a shell or an editor. The tests follow one pattern: Setup
// fixes the layout, rate and line length, Coefficients turns a parameter set into delay, depth and
// phase, and RunKernel then passes blocks of planar samples through the kernel. Results are read
// from the output or from the kernel's accessors and channel records. Parameter sets start from
// this helper, which sets mix, offset and width and leaves the other fields at their defaults.
CModDelay::Parameters Plain(float mix, float offset, float width)
{
    CModDelay::Parameters p;
    p.mix = mix;
    p.offset = offset;
    p.width = width;
    return p;
}

TEST(ModDelayKernel, SetupSizesTheLineAndRefusesOtherLayouts)
{
    // Equal channel counts other than one or two give -1001, unequal counts give -1002. The 3→1
    // case breaks both rules and shows that the mismatch is the one reported. After a refusal the
    // line length reads 0.
    struct Case {
        long inputs, outputs;
        float rate;
        long status, length;
    };
    // The line holds the longest delay (2501 samples) at every rate, so 11025 Hz gets 4096, not 2048.
    for (const Case& c : { Case { 1, 1, 44100.0f, 0, 8192 }, Case { 2, 2, 48000.0f, 0, 8192 },
             Case { 2, 2, 96000.0f, 0, 16384 }, Case { 1, 1, 11025.0f, 0, 4096 }, Case { 3, 3, kRate, -1001, 0 },
             Case { 2, 1, kRate, -1002, 0 }, Case { 3, 1, kRate, -1002, 0 } }) {
        CModDelay kernel;
        EXPECT_EQ(kernel.Setup(c.inputs, c.outputs, c.rate), c.status) << c.inputs << "→" << c.outputs;
        EXPECT_EQ(kernel.LineLength(), c.length) << c.rate;
    }
    // A kernel that was never set up must give silence, not pass its input through. The input is a
    // constant 0.5, so a copy would show.
    CModDelay unset;
    std::vector<float> samples(16, 0.5f);
    EXPECT_EQ(modtest::RunKernel(unset, { samples })[0], std::vector<float>(16, 0.0f));
}

TEST(ModDelayKernel, CoefficientCases)
{
    struct Case {
        const char* what;
        CModDelay::Parameters p;
        float depth;
        long baseDelay;
        long regionGate;
    };
    // Constant modulation makes the depth depend on the LFO rate: Width 50 alone would give 500
    // samples, which is then divided by the rate in Hz. 2 Hz gives 250 and 0.5 Hz gives 1000,
    // while 0.25 Hz would give 2000 and is held at 1500.
    auto constant = [](float width, float rate) {
        CModDelay::Parameters p = Plain(50.0f, 0.0f, width);
        p.rate1 = rate;
        p.constantModulation = 1.0f;
        return p;
    };
    // The expected numbers hang together: the base delay is 10 · offset + 1 samples, the plain
    // depth is 10 · width, and the region gate is five times their sum. For Width 100 and Offset
    // 100 that is 5 · (1001 + 1000) = 10005; for constant modulation at 2 Hz it is 5 · (1 + 250) =
    // 1255.
    for (const Case& c : {
             Case { "Width 100, Offset 100", Plain(50.0f, 100.0f, 100.0f), 1000.0f, 1001, 10005 },
             Case { "Chorus offset", Plain(50.0f, 10.0f, 0.0f), 0.0f, 101, 505 },
             Case { "Flanger offset", Plain(50.0f, 2.0f, 0.0f), 0.0f, 21, 105 },
             Case { "Constant Mod. at 2 Hz", constant(50.0f, 2.0f), 250.0f, 1, 1255 },
             Case { "Constant Mod. at 0.5 Hz", constant(50.0f, 0.5f), 1000.0f, 1, 5005 },
             Case { "Constant Mod. at 0.25 Hz", constant(50.0f, 0.25f), 1500.0f, 1, 7505 },
         }) {
        CModDelay kernel;
        ASSERT_EQ(kernel.Setup(2, 2, kRate), 0);
        EXPECT_EQ(kernel.Coefficients(c.p, kRate), 0) << c.what;
        EXPECT_FLOAT_EQ(kernel.Depth(), c.depth) << c.what;
        EXPECT_EQ(kernel.BaseDelay(), c.baseDelay) << c.what;
        EXPECT_EQ(kernel.RegionGate(), c.regionGate) << c.what;
    }

    CModDelay kernel;
    ASSERT_EQ(kernel.Setup(2, 2, kRate), 0);
    // With Rate LFO 1 at 0 the previous depth stays.
    kernel.Coefficients(constant(50.0f, 2.0f), kRate);
    // The width changes to 80 along with the rate, so a depth recomputed from the width would
    // differ from the 250 left by the call before.
    kernel.Coefficients(constant(80.0f, 0.0f), kRate);
    EXPECT_FLOAT_EQ(kernel.Depth(), 250.0f);
    // Stereo Phase −90 gives the offset of 270; Free ignores it.
    CModDelay::Parameters p = Plain(50.0f, 0.0f, 10.0f);
    // The offset counts half cycles: 270 / 180 = 1.5, and −90 wraps round to the same value rather
    // than going negative.
    p.stereoPhase = -90.0f;
    kernel.Coefficients(p, kRate);
    const float offset = kernel.PhaseOffset();
    p.stereoPhase = 270.0f;
    kernel.Coefficients(p, kRate);
    EXPECT_FLOAT_EQ(kernel.PhaseOffset(), offset);
    EXPECT_FLOAT_EQ(offset, 1.5f);
    p.stereoFree = 1.0f;
    kernel.Coefficients(p, kRate);
    EXPECT_EQ(kernel.PhaseOffset(), 0.0f);
    EXPECT_FALSE(kernel.Linked());
    // Anti-pitch factor: Mix 50 → −0.5, Mix 100 → −1, Mix 0 → 0.
    for (auto [mix, k] : { std::pair { 50.0f, -0.5f }, std::pair { 100.0f, -1.0f }, std::pair { 0.0f, 0.0f } }) {
        // The factor is the mix as a fraction with its sign turned, −mix / 100, so it vanishes
        // together with the delayed signal at Mix 0.
        CModDelay::Parameters a = Plain(mix, 0.0f, 10.0f);
        a.antiPitch = 1.0f;
        kernel.Coefficients(a, kRate);
        EXPECT_NEAR(kernel.AntiPitchFactor(), k, 1e-6f) << mix;
    }
    // Clamps report 1005; the analog corners stay below half the rate.
    CModDelay::Parameters bad = Plain(150.0f, std::numeric_limits<float>::quiet_NaN(), -3.0f);
    // At the 32000 Hz passed below, half the rate is 16000 Hz, so corners of 30000 Hz have to be
    // pulled down. Mix above 100, a NaN offset and a negative width are out of range in the same
    // call, and one status covers them all.
    bad.trueAnalog = 1.0f;
    bad.analogLeft = bad.analogRight = 30000.0f;
    EXPECT_EQ(kernel.Coefficients(bad, 32000.0f), CModDelay::kClamped);
    EXPECT_GT(kernel.AllPassCoefficient(0), 0.0f);
    EXPECT_LT(kernel.AllPassCoefficient(0), 1.0f);
}

TEST(ModDelayKernel, MixZeroAfterResetIsABitExactCopy)
{
    CModDelay kernel;
    ASSERT_EQ(kernel.Setup(2, 2, kRate), 0);
    kernel.Coefficients(Plain(0.0f, 10.0f, 10.0f), kRate);
    kernel.Reset();
    const std::vector<float> sine = modtest::Sine(5000, 440.0, kRate);
    const auto out = modtest::RunKernel(kernel, { sine, sine });
    EXPECT_EQ(out[0], sine);
    EXPECT_EQ(out[1], sine);
    // 5000 samples are not a multiple of the 8192-sample line, so an index of 0 cannot come from
    // wrapping round: at Mix 0 the write position stays where Reset left it.
    EXPECT_EQ(kernel.Record(0)->writeIndex, 0);
}

TEST(ModDelayKernel, WidthZeroIsAFixedDelayOfTheBaseDelay)
{
    // Mix 100 and width 0: an impulse comes out exactly D samples later (Chorus 101, Flanger 21, 1 … 1001).
    for (float offset : { 0.0f, 2.0f, 10.0f, 100.0f }) {
        CModDelay kernel;
        ASSERT_EQ(kernel.Setup(1, 1, kRate), 0);
        kernel.Coefficients(Plain(100.0f, offset, 0.0f), kRate);
        kernel.Reset();
        // The impulse signal is 2048 samples long, enough for the longest delay in this loop, 1001
        // samples, to bring the peak out before the end. Mix 100 removes the dry signal, so the
        // delayed impulse is the largest sample and keeps its height of 1.
        const auto out = modtest::RunKernel(kernel, { modtest::Impulse(2048) })[0];
        EXPECT_EQ(Peak(out), static_cast<std::size_t>(10 * offset + 1)) << offset;
        EXPECT_NEAR(out[Peak(out)], 1.0f, 1e-5f);
    }
}

TEST(ModDelayKernel, WidthZeroMatchesTheCombsResponse)
{
    // Flanger's base delay with Mix 50 and feedback −60, 0 and +90 against (1 − m) + m·z^−D/(1 − fb·z^−D).
    const std::vector<double> frequencies { 200, 1000, 1050, 2100, 3150, 5000, 9000 };
    const float feedbacks[] = { -60.0f, 0.0f, 90.0f };
    std::ostringstream request;
    // All three feedback settings go into one request, separated by "--", so the script runs once.
    // Its answers come back as one flat list, one group of frequencies after another, which is why
    // the lookup below uses b * frequencies.size() + k.
    for (float feedback : feedbacks) {
        request << " comb 21 0.5 " << feedback / 100.0f << " " << kRate;
        for (double f : frequencies)
            request << " " << f;
        request << " --";
    }
    const std::vector<double> model = modtest::Reference(request.str());
    if (model.empty())
        GTEST_SKIP() << "numpy/scipy not available";
    // Guards the indexing below: a short answer from the script would otherwise be read past its
    // end.
    ASSERT_EQ(model.size(), 3 * frequencies.size());
    for (std::size_t b = 0; b < 3; ++b) {
        const float feedback = feedbacks[b];
        CModDelay kernel;
        ASSERT_EQ(kernel.Setup(1, 1, kRate), 0);
        CModDelay::Parameters p = Plain(50.0f, 2.0f, 0.0f);
        p.feedback = feedback;
        kernel.Coefficients(p, kRate);
        for (std::size_t k = 0; k < frequencies.size(); ++k) {
            const double expected = model[b * frequencies.size() + k];
            // Quiet enough that the +90 % comb's peak stays within the loop's linear range.
            const double measured = modtest::SineGainDb(kernel, frequencies[k], kRate, 32768, 0.05f);
            // In a null the model goes towards minus infinity while the measurement ends at a
            // small residue, so only an upper limit makes sense there.
            if (expected < -30.0)
                EXPECT_LT(measured, -25.0) << feedback << " at " << frequencies[k];
            else
                EXPECT_NEAR(measured, expected, 0.25) << feedback << " at " << frequencies[k];
        }
    }
}

TEST(ModDelayKernel, ExtremeFeedbackStaysStableAndWrapsWithinShortLines)
{
    for (float rate : { 11025.0f, 44100.0f }) {
        for (float feedback : { -99.0f, 99.0f }) {
            CModDelay kernel;
            ASSERT_EQ(kernel.Setup(2, 2, rate), 0);
            // Offset 100 gives the base delay of 1001 samples, and the slow constant modulation
            // brings the depth to its limit of 1500. Reads thus reach back up to 2501 samples,
            // which the 4096-sample line at 11025 Hz must still hold.
            CModDelay::Parameters p = Plain(100.0f, 100.0f, 100.0f);
            p.feedback = feedback;
            p.rate1 = 20.0f;
            p.antiPitch = 1.0f;
            p.trueAnalog = 1.0f;
            p.analogLeft = 20000.0f;
            p.analogRight = 300.0f;
            p.constantModulation = 1.0f;
            p.rate1 = 0.25f;
            kernel.Coefficients(p, rate);
            // A full-scale 97 Hz sine of three seconds, 33075 samples at 11025 Hz, passes round
            // the 4096-sample line about eight times, so the wrap is crossed repeatedly.
            const std::vector<float> noise = modtest::Sine(static_cast<std::size_t>(rate * 3), 97.0, rate, 1.0f);
            const auto out = modtest::RunKernel(kernel, { noise, noise });
            float peak = 0.0f;
            for (const auto& channel : out)
                for (float s : channel) {
                    ASSERT_TRUE(std::isfinite(s));
                    peak = std::max(peak, std::fabs(s));
                }
            // A linear loop with a feedback of 0.99 can build up to 1 / (1 − 0.99) = 100 times its
            // input. The limit of 200 leaves room above that but still catches a loop that runs
            // away.
            EXPECT_LT(peak, 200.0f) << rate << " " << feedback;
        }
    }
}

TEST(ModDelayKernel, RightChannelFollowsHalfACycleBehindOrRunsFree)
{
    // 1 Hz LFO over 1000 samples of depth: at 180° the two channels' delays are complementary.
    CModDelay kernel;
    ASSERT_EQ(kernel.Setup(2, 2, kRate), 0);
    CModDelay::Parameters p = Plain(100.0f, 0.0f, 100.0f);
    p.rate1 = 1.0f;
    p.stereoPhase = 180.0f;
    kernel.Coefficients(p, kRate);
    // Silence is enough here, because the test reads the modulation state in the channel records
    // and not the output.
    std::vector<float> silence(static_cast<std::size_t>(kRate * 2), 0.0f);
    modtest::RunKernel(kernel, { silence, silence });
    // Triangles half a cycle apart add up to the depth (the glide lags both alike).
    EXPECT_NEAR(kernel.Record(0)->modulation + kernel.Record(1)->modulation, 1000.0f, 15.0f);

    // From here the right channel takes its own rate, 3 Hz against 1 Hz on the left, instead of
    // following the left phase at a fixed distance.
    p.stereoFree = 1.0f;
    p.rightRate1 = 3.0f;
    kernel.Coefficients(p, kRate);
    kernel.Reset();
    modtest::RunKernel(kernel, { silence, silence }, 512);
    EXPECT_NE(kernel.Record(0)->lfo1, kernel.Record(1)->lfo1);
}

} // namespace
