// The ClipDistortion's kernel: its coefficients against the worked examples,
// the dry path against its scipy model, the asymmetric clipper and constant
// inputs. It links the effects' core alone, as a program that renders effects
// does.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Distortion/CTS9Distortion.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

using namespace dynamicstest;

namespace {

// Tests a clipping kernel both by its coefficients and by its output. ClipSettings holds a full
// set of arguments with defaults, so a test names only what it changes, and MonoClip turns such a
// set into a kernel that is set up before it gets its coefficients. The first test reads the
// coefficients back; the others render sines or constants and compare levels, with a Python model
// as the reference for the dry path.
struct ClipSettings {
    float drive = 6.0f;
    float tone = 720.0f;
    float symmetry = 0.0f;
    float mix = 50.0f;
    float clipFilter = 2000.0f;
    float sumFilter = 720.0f;
    float toneGain = 0.0f;
    float toneFrequency = 3200.0f;
    float inputGain = 0.0f;
    float outputGain = 0.0f;
    float rate = kRate;

    long ApplyTo(CTS9Distortion& kernel) const
    {
        // All eleven arguments are floats, so a swapped pair would still compile; the order here
        // has to stay that of Coefficients().
        return kernel.Coefficients(
            drive, tone, symmetry, mix, clipFilter, sumFilter, toneGain, toneFrequency, inputGain, outputGain, rate);
    }
};

std::unique_ptr<CTS9Distortion> MonoClip(const ClipSettings& settings)
{
    auto kernel = std::make_unique<CTS9Distortion>();
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a pointer.
    EXPECT_EQ(kernel->Setup(1, 1), 0);
    EXPECT_EQ(settings.ApplyTo(*kernel), 0);
    return kernel;
}

} // namespace

TEST(ClipDistortionKernel, CoefficientsMatchTheWorkedExamples)
{
    CTS9Distortion kernel;
    SDXfer none[1] {};
    EXPECT_EQ(kernel.OnProcess(none, none), 0) << "nothing happens before set-up";
    EXPECT_EQ(kernel.Setup(2, 1), CTS9Distortion::kErrOutputs);
    EXPECT_EQ(kernel.Setup(0, 0), CTS9Distortion::kErrInputs);
    ASSERT_EQ(kernel.Setup(2, 2), 0);

    struct Case {
        float symmetry;
        float positive;
        float negative;
        float wetScale; // √min(P, N) × 0.315
    };
    // The two limits add up to 20.2 in each case, and the smaller one sets the wet scale: √10.1 ×
    // 0.315 = 1.00109, and √0.1 × 0.315 = 0.0996 at either end of the symmetry.
    for (const Case& c : { Case { 0.0f, 10.1f, 10.1f, 1.00109f }, Case { 100.0f, 20.1f, 0.1f, 0.0996f },
             Case { -100.0f, 0.1f, 20.1f, 0.0996f } }) {
        const ClipSettings settings { .symmetry = c.symmetry, .mix = 100.0f, .outputGain = 6.0f };
        ASSERT_EQ(settings.ApplyTo(kernel), 0);
        const auto& k = kernel.GetCoefficients();
        EXPECT_NEAR(k.positive, c.positive, 1e-3f) << c.symmetry;
        EXPECT_NEAR(k.negative, c.negative, 1e-3f) << c.symmetry;
        // The output gain is folded into the wet factor: 6 dB is 10^(6/20) = 10^0.3 = 1.995, so
        // the symmetric case expects about 1.997.
        EXPECT_NEAR(k.wet, c.wetScale * std::pow(10.0f, 0.3f), 1e-4f) << c.symmetry;
        EXPECT_FLOAT_EQ(k.dry, 0.0f);
    }

    ASSERT_EQ(ClipSettings {}.ApplyTo(kernel), 0);
    const auto& k = kernel.GetCoefficients();
    EXPECT_FLOAT_EQ(k.shelfGain, 0.0f) << "Tone Gain 0 dB: the shelf passes";
    // The three numbers agree with one another: 1 - 1.512681 + 0.572049 = 0.059368 = 4 × 0.014842,
    // the condition for unity gain at zero frequency when the numerator is b0, 2·b0, b0.
    EXPECT_NEAR(k.b0, 0.014842f, 1e-6f);
    EXPECT_NEAR(k.a2, 0.572049f, 1e-5f);
    EXPECT_NEAR(k.a1, -1.512681f, 1e-5f);
    EXPECT_NEAR(k.dry, 0.5f, 1e-7f);
    // The default drive of 6 gives 10^(-6/20) = 0.501.
    EXPECT_NEAR(k.softness, std::pow(10.0f, -0.3f), 1e-7f);

    // Input and output gain are no host parameters and apply as given: 40 dB multiplies by 100.
    const ClipSettings gains { .inputGain = 40.0f, .outputGain = -40.0f };
    EXPECT_EQ(gains.ApplyTo(kernel), 0);
    EXPECT_FLOAT_EQ(kernel.GetCoefficients().inputGain, 100.0f);
    // The default mix leaves a dry share of 0.5, and -40 dB of output gain scales it by 0.01,
    // giving 0.005.
    EXPECT_NEAR(kernel.GetCoefficients().dry, 0.005f, 1e-8f);

    // Out of range, and values that are no number, are clamped and reported.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int argument = 0; argument < 11; ++argument)
        for (float bad : { nan, 1e30f }) {
            // Rebuilt for each call, so one argument at a time is bad and a clamp report can only
            // come from that one.
            float v[11] = { 6, 720, 0, 50, 2000, 720, 0, 3200, 0, 0, kRate };
            v[argument] = bad;
            EXPECT_EQ(kernel.Coefficients(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]),
                CTS9Distortion::kClamped)
                << "argument " << argument << " at " << bad;
            const auto& c = kernel.GetCoefficients();
            // One product covers six coefficients: a NaN or an infinity in any factor leaves the
            // result not finite, even if another factor is zero.
            EXPECT_TRUE(std::isfinite(c.inputGain * c.wet * c.dry * c.shelfGain * c.shelfFeedback * c.tone));
        }
}

TEST(ClipDistortionKernel, DryPathMatchesItsScipyModel)
{
    // At Mix 0 only the dry signal passes, through the sum filter and the shelf.
    const std::vector<float> frequencies { 60.0f, 400.0f, 1500.0f, 5000.0f, 12000.0f };
    struct Case {
        float toneGain;
        float toneFrequency;
        float sumFilter;
    };
    const std::vector<Case> cases { { 0.0f, 3200.0f, 20000.0f }, { 12.0f, 2000.0f, 8000.0f },
        { -18.0f, 1000.0f, 15000.0f }, { 30.0f, 20000.0f, 720.0f } };
    std::ostringstream arguments;
    for (const Case& c : cases) {
        // The separator goes in front of each case but the first, found by its address; the
        // reference values are read back in the same order, case by case.
        arguments << (&c == &cases.front() ? "" : " -- ") << "shelf " << c.toneGain << ' ' << c.toneFrequency << ' '
                  << c.sumFilter << ' ' << kRate;
        for (float f : frequencies)
            arguments << ' ' << f;
    }
    const std::vector<double> expected
        = testsupport::RunPythonReference(DISTORTION_TEST_DIR "/distortion_reference.py", arguments.str());
    if (expected.empty()) {
        GTEST_SKIP() << "scipy is not available to /usr/bin/python3";
    }
    // Four cases of five frequencies make 20 values, and case n at frequency i is entry n × 5 + i:
    // case 2 at 5000 Hz is entry 13.
    ASSERT_EQ(expected.size(), cases.size() * frequencies.size());
    for (std::size_t n = 0; n < cases.size(); ++n)
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            // A new kernel for each frequency keeps the filter state of one measurement out of the
            // next.
            auto kernel = MonoClip({ .mix = 0.0f,
                .sumFilter = cases[n].sumFilter,
                .toneGain = cases[n].toneGain,
                .toneFrequency = cases[n].toneFrequency });
            const std::vector<float> out = RunMono(*kernel, Sine(22050, frequencies[i], 0.01f));
            // A sine with peak 0.01 has an RMS of 0.01 / √2, so the quotient is the gain of the
            // path alone.
            EXPECT_NEAR(Decibels(Rms(out, 11025) / (0.01 / std::sqrt(2.0))), expected[n * frequencies.size() + i], 0.05)
                << "shelf " << cases[n].toneGain << " dB at " << cases[n].toneFrequency << " Hz, sum filter "
                << cases[n].sumFilter << " Hz, measured at " << frequencies[i] << " Hz";
        }
}

TEST(ClipDistortionKernel, ClipsOnlyWhatLiesAboveTheToneAndLeansWithTheSymmetry)
{
    // A constant input: the tone split removes it from the clipped path, so only the dry part remains.
    for (float mix : { 0.0f, 50.0f, 100.0f }) {
        auto kernel = MonoClip({ .mix = mix, .sumFilter = 20000.0f });
        const std::vector<float> out = RunMono(*kernel, Constant(44100, 0.25f));
        // The last sample is taken so that the filters have settled: mix 50 leaves 0.125 and mix
        // 100 leaves nothing.
        EXPECT_NEAR(out.back(), 0.25f * (1.0f - mix * 0.01f), 1e-4f) << "mix " << mix;
    }

    // A loud 3 kHz tone at Mix 100: symmetric clipping keeps both halves alike; +100 % leaves the
    // negative half nearly unclipped and holds the positive one near 1/P.
    auto peaks = [](float symmetry) {
        // Tone at 20 Hz puts the 3 kHz sine well above the split, and both filters at 20 kHz keep
        // them from rounding off the clipped peaks much.
        auto kernel = MonoClip({ .drive = 30.0f,
            .tone = 20.0f,
            .symmetry = symmetry,
            .mix = 100.0f,
            .clipFilter = 20000.0f,
            .sumFilter = 20000.0f });
        const std::vector<float> out = RunMono(*kernel, Sine(8820, 3000.0f, 0.8f));
        const auto [low, high] = std::minmax_element(out.begin() + 4410, out.end());
        // The values are returned and not the iterators, which would dangle once the local output
        // is gone. Only the second half of the 8820 samples is searched, past the start-up.
        return std::pair { *low, *high };
    };
    const auto [evenLow, evenHigh] = peaks(0.0f);
    EXPECT_NEAR(-evenLow / evenHigh, 1.0f, 0.05f);
    const auto [leanLow, leanHigh] = peaks(100.0f);
    EXPECT_GT(-leanLow, 10.0f * leanHigh);
    const auto [mirrorLow, mirrorHigh] = peaks(-100.0f);
    // Symmetry -100 swaps the two limits, so each peak must match the opposite one at +100, within
    // 2 % of its size.
    EXPECT_NEAR(mirrorHigh, -leanLow, 0.02f * -leanLow);
    EXPECT_NEAR(mirrorLow, -leanHigh, 0.02f * leanHigh);
}
