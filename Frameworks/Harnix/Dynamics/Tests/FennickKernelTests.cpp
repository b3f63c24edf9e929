// The adaptive peak limiter's kernel: its coefficient codes and overshoot
// correction, the hard clip without a raise, the fitted curve that puts each
// excursion's peak on full scale, excursions longer than the delay, and the
// levels it keeps for its editor. It links the effects' core alone.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/CFennick.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace dynamicstest;

namespace {

std::unique_ptr<CFennick> Limiter(float input, float raise, float ceiling = 0.0f, long channels = 1)
{
    auto kernel = std::make_unique<CFennick>();
    EXPECT_EQ(kernel->Setup(channels, channels, kRate), 0);
    EXPECT_EQ(kernel->Coefficients(input, raise, ceiling, kRate), 0);
    return kernel;
}

// A raised-cosine bump of the given peak and length at `at`, silence around it.
std::vector<float> Bump(std::size_t frames, std::size_t at, std::size_t length, float peak)
{
    std::vector<float> signal(frames, 0.0f);
    for (std::size_t i = 0; i < length; ++i)
        signal[at + i] = peak * 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * float(i) / float(length)));
    return signal;
}

} // namespace

TEST(FennickKernel, CoefficientCodesNameTheLastClampedArgument)
{
    const struct {
        float input, raise, ceiling, rate;
        long code;
    } cases[] = { { 0.0f, 3.0f, 0.0f, 44100.0f, 0 }, { 150.0f, 3.0f, 0.0f, 44100.0f, CFennick::kClampedInput },
        { 0.0f, 13.0f, 0.0f, 44100.0f, CFennick::kClampedRaise },
        { 0.0f, 3.0f, 0.5f, 44100.0f, CFennick::kClampedCeiling },
        { 0.0f, 3.0f, 0.0f, 5000.0f, CFennick::kClampedCeiling },
        { 150.0f, -1.0f, -3.0f, 44100.0f, CFennick::kClampedCeiling },
        { std::nanf(""), 3.0f, 0.0f, 44100.0f, CFennick::kClampedInput } };
    CFennick kernel;
    ASSERT_EQ(kernel.Setup(2, 2, kRate), 0);
    for (const auto& c : cases)
        EXPECT_EQ(kernel.Coefficients(c.input, c.raise, c.ceiling, c.rate), c.code) << c.input << " " << c.raise;
    EXPECT_EQ(kernel.Setup(3, 3, kRate), CFennick::kErrInputs);
    EXPECT_EQ(kernel.Setup(2, 1, kRate), CFennick::kErrOutputs);
}

TEST(FennickKernel, DelayRingAndOvershootCorrection)
{
    auto kernel = Limiter(0.0f, 6.0f);
    EXPECT_EQ(kernel->Delay(), 4410);
    EXPECT_EQ(kernel->RegionGate(), 4410);
    EXPECT_EQ(kernel->RingLength(), 32768);
    EXPECT_FLOAT_EQ(kernel->Ceiling(), 1.0f); // below 6.02 dB no correction
    kernel->Coefficients(0.0f, 12.0f, 0.0f, kRate);
    EXPECT_NEAR(1.0f / kernel->Ceiling(), 1.097f, 0.001f);
    kernel->Coefficients(0.0f, 0.0f, -2.0f, kRate);
    EXPECT_NEAR(kernel->Ceiling(), std::pow(10.0f, -0.1f), 1e-6f);
    // A later rate beyond the ring's keeps the delay inside it.
    kernel->Coefficients(0.0f, 0.0f, 0.0f, 192000.0f);
    EXPECT_EQ(kernel->Delay(), 16384);

    // The fitted curve meets y = x at the knee with slope 1 and reaches 1 flat at the peak.
    for (float peak : { 1.2f, 1.5f, 1.9f }) {
        const float k = 0.501f;
        const CFennick::Curve curve = CFennick::CurveFor(k, peak);
        EXPECT_NEAR(CFennick::Shape(curve, peak, k), k, 1e-5f);
        EXPECT_NEAR(
            (CFennick::Shape(curve, peak, k + 1e-3f) - CFennick::Shape(curve, peak, k - 1e-3f)) / 2e-3f, 1.0f, 2e-3f);
        EXPECT_NEAR(CFennick::Shape(curve, peak, peak), 1.0f, 1e-6f);
    }
}

TEST(FennickKernel, WithoutARaiseItClipsAtFullScaleAfterTheInputGain)
{
    auto kernel = Limiter(6.0f, 0.0f, -1.0f);
    const std::vector<float> sine = Sine(8192, 440.0f, 0.7f);
    const std::vector<float> out = RunMono(*kernel, sine);
    const float g = std::pow(10.0f, 6.0f / 20.0f), ceiling = std::pow(10.0f, -1.0f / 20.0f);
    for (std::size_t i = 4410; i < out.size(); ++i)
        ASSERT_NEAR(out[i], std::clamp(sine[i - 4410] * g, -1.0f, 1.0f) * ceiling, 1e-5f) << i;
    for (std::size_t i = 0; i < 4410; ++i)
        ASSERT_NEAR(out[i], 0.0f, 1e-6f);
}

TEST(FennickKernel, EachExcursionIsShapedSoThatItsPeakLandsOnFullScale)
{
    const float K = std::pow(10.0f, 6.0f / 20.0f);
    // Peak 1.5 after the raise: its largest sample becomes exactly the ceiling.
    auto kernel = Limiter(0.0f, 6.0f);
    const std::vector<float> bump = Bump(8192, 100, 40, 1.5f / K);
    const std::vector<float> out = RunMono(*kernel, bump);
    EXPECT_NEAR(Peak(out), 1.0f, 1e-5f);
    EXPECT_NEAR(out[4410 + 120], 1.0f, 1e-5f);
    const CFennick::Curve curve = CFennick::CurveFor(kernel->Knee(), 1.5f);
    for (std::size_t i = 100; i < 140; ++i) {
        const float v = bump[i] * K;
        const float expected = v > kernel->Knee() ? CFennick::Shape(curve, 1.5f, v) : v;
        ASSERT_NEAR(out[4410 + i], expected, 1e-4f) << i;
    }

    // A peak of at most 1.0001 passes as it is; a negative excursion is shaped like a positive one.
    kernel = Limiter(0.0f, 6.0f);
    std::vector<float> two = Bump(8192, 100, 41, 1.0f / K);
    const std::vector<float> negative = Bump(8192, 300, 41, -1.5f / K);
    for (std::size_t i = 0; i < two.size(); ++i)
        two[i] += negative[i];
    const std::vector<float> both = RunMono(*kernel, two);
    for (std::size_t i = 100; i < 141; ++i)
        ASSERT_NEAR(both[4410 + i], two[i] * K, 1e-5f) << i;
    EXPECT_NEAR(both[4410 + 320], -1.0f, 1e-5f);
}

TEST(FennickKernel, ARaiseLoweredWhileAnExcursionIsDelayedKeepsTheOutputWithinTheCeiling)
{
    // A full-scale burst shaped under a 12 dB raise overshoots full scale by the raise's own
    // correction; the raise drops to 3 dB (no correction) before the burst leaves the delay.
    for (const float ceilingDb : { 0.0f, -1.0f }) {
        auto kernel = Limiter(0.0f, 12.0f, ceilingDb);
        const std::vector<float> burst = Bump(2048, 100, 400, 1.0f);
        std::vector<float> out = RunMono(*kernel, burst);
        kernel->Coefficients(0.0f, 3.0f, ceilingDb, kRate);
        const std::vector<float> rest = RunMono(*kernel, std::vector<float>(8192, 0.0f));
        out.insert(out.end(), rest.begin(), rest.end());
        EXPECT_LE(Peak(out), std::pow(10.0f, ceilingDb / 20.0f) * 1.000001f) << ceilingDb;
        EXPECT_GT(Peak(out), 0.5f) << "the burst came through";
    }
}

TEST(FennickKernel, AnExcursionLongerThanTheDelayStaysAtFullScale)
{
    // A loud low tone whose half-waves outlast the 100 ms delay: nothing may pick up a stray
    // end marker as a curve; the output stays within the ceiling and finite.
    auto kernel = Limiter(0.0f, 6.0f, -0.5f);
    const std::vector<float> slow = Sine(44100, 2.0f, 0.9f);
    const std::vector<float> out = RunMono(*kernel, slow);
    const float ceiling = std::pow(10.0f, -0.5f / 20.0f);
    for (float s : out)
        ASSERT_LE(std::fabs(s), ceiling + 1e-5f);
    EXPECT_NEAR(Peak(out), ceiling, 1e-5f);
}

TEST(FennickKernel, LevelsForTheEditor)
{
    auto kernel = Limiter(0.0f, 0.0f);
    RunMono(*kernel, Constant(512, 0.5f));
    EXPECT_TRUE(kernel->MeterUpdated());
    EXPECT_NEAR(kernel->GetInputLevel(0), 0.5f, 1e-6f);
    EXPECT_FALSE(kernel->MeterUpdated());
    EXPECT_EQ(kernel->GetInputLevel(1), 0.0f); // mono: no second channel
    EXPECT_NEAR(kernel->GetOutputLevel(0), 0.0f, 1e-6f); // the delay still holds the signal
}
