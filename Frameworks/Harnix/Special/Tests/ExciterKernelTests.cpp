// The exciter's kernel: its split response against a scipy model, the
// harmonics each color adds above the split and nothing below it, the dry path
// and the clamps of a direct call. It links the effects' core alone, as a program that renders effects does.
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"

#include "Harnix/Special/CExciter.h"
#include "TestSupport/PythonReference.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using utilitytest::kRate;

std::vector<float> Sine(std::size_t n, double frequency, double amplitude)
{
    return specialtest::Sine(n, frequency, amplitude, kRate);
}

using utilitytest::Level;

std::vector<float> Excite(float split, float color, float harmonics, float input, const std::vector<float>& in)
{
    CExciter exciter;
    EXPECT_EQ(exciter.Setup(1, 1), 0);
    EXPECT_EQ(exciter.Coefficients(split, color, harmonics, input, kRate), 0);
    std::vector<float> source = in, out(in.size());
    SDXfer i[1] = { EffectRunner::Descriptor(source.data(), long(source.size())) };
    SDXfer o[1] = { EffectRunner::Descriptor(out.data(), long(out.size())) };
    EXPECT_EQ(exciter.Process(i, o, 0), long(in.size()));
    return out;
}

} // namespace

TEST(ExciterKernel, SplitResponseMatchesItsModel)
{
    const std::vector<double> probes { 25.0, 100.0, 500.0, 1000.0, 2000.0, 8000.0, 19000.0 };
    const float splits[] = { 100.0f, 1000.0f, 12000.0f };
    std::ostringstream args;
    args << "exciter " << kRate << ' ' << probes.size();
    for (double f : probes)
        args << ' ' << f;
    for (float split : splits)
        args << ' ' << split;
    const std::vector<double> model
        = testsupport::RunPythonReference(SPECIAL_TEST_DIR "/special_response.py", args.str());
    if (model.empty())
        GTEST_SKIP() << "numpy and scipy are not available";
    ASSERT_EQ(model.size(), probes.size() * std::size(splits));
    for (std::size_t n = 0; n < std::size(splits); ++n) {
        CExciter exciter;
        exciter.Coefficients(splits[n], 0.0f, 20.0f, 1.0f, kRate);
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const double w = 2.0 * M_PI * probes[i] / kRate;
            const double expected = model[n * probes.size() + i];
            EXPECT_NEAR(exciter.GetResponse(float(std::sin(w)), float(std::cos(w))), expected,
                0.02 + 0.005 * std::fabs(expected))
                << splits[n] << " Hz split at " << probes[i] << " Hz";
        }
    }
    // At 0 Hz the high-pass has no level: a floor, not minus infinity.
    CExciter exciter;
    exciter.Coefficients(1000.0f, 0.0f, 20.0f, 1.0f, kRate);
    const float zero = exciter.GetResponse(0.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(zero) && zero <= -100.0f && zero >= CExciter::kResponseFloor) << zero;
}

TEST(ExciterKernel, AddsEvenOrOddHarmonicsAboveTheSplitOnly)
{
    const std::vector<float> tone = Sine(16384, 3000.0, 0.5);
    // Input off: only what the shaper makes. Color1 squares (2nd harmonic), Color2 is odd (3rd).
    const std::vector<float> first = Excite(1000.0f, 0.0f, 100.0f, 0.0f, tone);
    const std::vector<float> second = Excite(1000.0f, 1.0f, 100.0f, 0.0f, tone);
    EXPECT_GT(Level(first, 6000.0), 0.05);
    EXPECT_GT(Level(first, 6000.0), 10.0 * Level(second, 6000.0));
    EXPECT_GT(Level(second, 9000.0), 10.0 * Level(second, 6000.0));
    // Below the split nothing passes the high-pass; with the input on the dry tone is unchanged.
    const std::vector<float> low = Sine(16384, 50.0, 0.5);
    EXPECT_LT(Level(Excite(5000.0f, 0.0f, 200.0f, 0.0f, low), 50.0), 0.01);
    const std::vector<float> dry = Excite(1000.0f, 0.0f, 0.0f, 1.0f, tone);
    for (std::size_t i = 0; i < tone.size(); ++i)
        ASSERT_NEAR(dry[i], tone[i], 1e-6f) << "harmonics 0: the dry signal alone, sample " << i;
}

TEST(ExciterKernel, ClampsADirectCallAndRefusesUnevenChannels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CExciter exciter;
    EXPECT_EQ(exciter.Coefficients(1000.0f, 0.0f, 20.0f, 1.0f, kRate), 0);
    EXPECT_EQ(exciter.DryGain(), 1.0f);
    for (auto [f, color, harm, input, rate] : { std::tuple { 5.0f, 0.0f, 20.0f, 1.0f, kRate },
             std::tuple { 1000.0f, 3.0f, 20.0f, 1.0f, kRate }, std::tuple { 1000.0f, 0.0f, 2000.0f, 1.0f, kRate },
             std::tuple { 1000.0f, 0.0f, 20.0f, nan, kRate }, std::tuple { 1000.0f, 0.0f, 20.0f, 1.0f, 1e6f } }) {
        EXPECT_EQ(exciter.Coefficients(f, color, harm, input, rate), CExciter::kClamped) << f << ' ' << rate;
        EXPECT_TRUE(std::isfinite(exciter.SplitA()) && std::isfinite(exciter.HarmonicsGain()));
    }
    EXPECT_EQ(exciter.Setup(3, 3), CExciter::kErrInputs);
    EXPECT_EQ(exciter.Setup(2, 1), CExciter::kErrOutputs);
}
