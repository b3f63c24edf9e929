// The Tremolo's and the Phaser's kernels: the tremolo's gain curve, the
// phaser's notches against its all-pass chain, and both kernels' numeric
// cases. It links the effects' core alone.
#include "Harnix/Modulation/Tests/ModulationTestSupport.h"

#include "Harnix/Modulation/CPhaser.h"
#include "Harnix/Modulation/CTremolo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

using modtest::kRate;

// The gain of each channel of a stereo tremolo over `seconds` of a constant input.
std::vector<std::vector<float>> TremoloGain(
    float depth, float rate, float symmetry, float smoothing, float phase, float seconds)
{
    CTremolo tremolo;
    EXPECT_EQ(tremolo.Setup(2, 2), 0);
    tremolo.Coefficients(depth, rate, symmetry, smoothing, phase, kRate);
    const std::vector<float> ones(static_cast<std::size_t>(seconds * kRate), 1.0f);
    return modtest::RunKernel(tremolo, { ones, ones });
}

// The share of the frames in [from, to) where the gain is above a level.
double ShareAbove(const std::vector<float>& gain, float level, std::size_t from, std::size_t to)
{
    return double(std::count_if(gain.begin() + long(from), gain.begin() + long(to), [&](float g) { return g > level; }))
        / double(to - from);
}

TEST(TremoloKernel, GainEnvelopeHasTheRatesPeriodTheSymmetrysDutyAndTheDepthsFloor)
{
    // 2 Hz, depth 60 %, symmetry 30 %, no smoothing: a square curve between 1 and 0.4.
    const auto gain = TremoloGain(60.0f, 2.0f, 30.0f, 0.0f, 180.0f, 3.0f);
    const std::size_t period = static_cast<std::size_t>(kRate / 2.0f);
    const std::size_t from = period, to = 5 * period;
    const auto [low, high] = std::minmax_element(gain[0].begin() + long(from), gain[0].begin() + long(to));
    EXPECT_NEAR(*low, 0.4f, 1e-3f);
    EXPECT_NEAR(*high, 1.0f, 1e-3f);
    // 25 Hz smoothing rounds the edges: a few hundredths of the cycle.
    EXPECT_NEAR(ShareAbove(gain[0], 0.7f, from, to), 0.30, 0.02);

    // The period: rising crossings of 0.7 lie a cycle apart.
    std::vector<std::size_t> rises;
    for (std::size_t i = from; i < to; ++i)
        if (gain[0][i - 1] <= 0.7f && gain[0][i] > 0.7f)
            rises.push_back(i);
    ASSERT_GE(rises.size(), 3u);
    for (std::size_t k = 1; k < rises.size(); ++k)
        EXPECT_NEAR(double(rises[k] - rises[k - 1]), double(period), 1e-3 * double(period));

    // At 180° channel 1 is the complement: full level during the other 70 % of the cycle.
    EXPECT_NEAR(ShareAbove(gain[1], 0.7f, from, to), 0.70, 0.02);
    std::size_t bothFull = 0;
    for (std::size_t i = from; i < to; ++i)
        bothFull += gain[0][i] > 0.7f && gain[1][i] > 0.7f;
    EXPECT_LT(double(bothFull) / double(to - from), 0.02);
}

TEST(TremoloKernel, FullSmoothingCoversAboutNinetyPercentOfEachSegment)
{
    // Smoothing 100 %, symmetry 50 %: each exponential segment covers about 90 % in half a cycle.
    const auto gain = TremoloGain(100.0f, 1.0f, 50.0f, 100.0f, 0.0f, 4.0f);
    const auto [low, high] = std::minmax_element(gain[0].begin() + long(2 * kRate), gain[0].end());
    EXPECT_NEAR(*low, 0.1f, 0.05f);
    EXPECT_NEAR(*high, 0.9f, 0.05f);
}

TEST(TremoloKernel, RateZeroFadesOutThenCopiesAndDepthZeroCopies)
{
    CTremolo tremolo;
    ASSERT_EQ(tremolo.Setup(1, 1), 0);
    tremolo.Coefficients(100.0f, 5.0f, 10.0f, 0.0f, 0.0f, kRate);
    const std::vector<float> ones(22050, 1.0f);
    modtest::RunKernel(tremolo, { ones });
    tremolo.Coefficients(100.0f, 0.0f, 10.0f, 0.0f, 0.0f, kRate);
    const auto fading = modtest::RunKernel(tremolo, { ones })[0];
    EXPECT_EQ(fading.back(), 1.0f);
    const float phase = tremolo.State(0)->phase;
    tremolo.Coefficients(0.0f, 5.0f, 10.0f, 0.0f, 0.0f, kRate);
    const std::vector<float> ramp = modtest::Sine(1024, 300.0, kRate);
    EXPECT_EQ(modtest::RunKernel(tremolo, { ramp })[0], ramp);
    EXPECT_EQ(tremolo.State(0)->phase, phase);
}

TEST(TremoloKernel, NumericCases)
{
    EXPECT_FLOAT_EQ(CTremolo::PhaseOffset(-90.0f, 2), 0.75f);
    CTremolo a, b;
    EXPECT_EQ(a.Setup(3, 3), CTremolo::kErrInputs);
    EXPECT_EQ(b.Setup(1, 2), CTremolo::kErrOutputs);
    CTremolo c;
    ASSERT_EQ(c.Setup(2, 2), 0);
    EXPECT_EQ(c.Coefficients(100.0f, 5.0f, 30.0f, 50.0f, 180.0f, kRate), 0);
    EXPECT_EQ(c.RegionGate(), 1000);
    EXPECT_EQ(c.Coefficients(std::nanf(""), 5.0f, 30.0f, 50.0f, 180.0f, kRate), CTremolo::kClamped);
    // A rate barely above zero with symmetry 0: an endless cycle, not infinity × 0 in a segment.
    c.Coefficients(50.0f, 1e-40f, 0.0f, 50.0f, 0.0f, kRate);
    const auto out = modtest::RunKernel(c, { std::vector<float>(256, 0.5f), std::vector<float>(256, 0.5f) });
    for (float s : out[0])
        ASSERT_TRUE(std::isfinite(s));
}

// The sweep coefficient of a frozen phaser at its floor: the table's first entry.
float FloorCoefficient(float floor, float rate)
{
    return 1.0f - 1.0f / (1.0f + 1.0f / std::tan(floor * 3.1415927f / rate));
}

TEST(PhaserKernel, FrozenSweepMatchesTheAllPassChainsResponse)
{
    // No LFO, no envelope, no colour: the output is 0.5·x + 0.5·A(z)^N with A the all-pass at the floor.
    const float floor = 700.0f;
    const std::vector<double> frequencies { 100, 400, 800, 1200, 2000, 3500, 6000, 11000 };
    const int orders[] = { 4, 8, 12 };
    // One run of the reference script for all three chains.
    std::ostringstream request;
    for (int order : orders) {
        request << " allpass " << FloorCoefficient(floor, kRate) << " " << order << " " << kRate;
        for (double f : frequencies)
            request << " " << f;
        request << " --";
    }
    const std::vector<double> model = modtest::Reference(request.str());
    if (model.empty())
        GTEST_SKIP() << "numpy/scipy not available";
    ASSERT_EQ(model.size(), 3 * 2 * frequencies.size());
    for (std::size_t o = 0; o < 3; ++o) {
        const int order = orders[o];
        CPhaser phaser;
        ASSERT_EQ(phaser.Setup(1, 1), 0);
        phaser.Coefficients(0.0f, 0.0f, 0.0f, 0.0f, floor, 10000.0f, float(order), 0.0f, 0.0f, 50.0f, 0.0f, 0.0f, 0.0f,
            20000.0f, 20.0f, kRate);
        for (std::size_t k = 0; k < frequencies.size(); ++k) {
            const double phase = model[(o * frequencies.size() + k) * 2 + 1];
            // |0.5 + 0.5·e^jφ|: the all-pass chain has unit gain, only its phase counts.
            const double expected
                = 20.0 * std::log10(std::max(1e-6, std::hypot(0.5 + 0.5 * std::cos(phase), 0.5 * std::sin(phase))));
            const double measured = modtest::SineGainDb(phaser, frequencies[k], kRate);
            // Notches are deep but a finite measurement floors them.
            if (expected < -30.0)
                EXPECT_LT(measured, -25.0) << "order " << order << " at " << frequencies[k] << " Hz";
            else
                EXPECT_NEAR(measured, expected, 0.2) << "order " << order << " at " << frequencies[k] << " Hz";
        }
    }
}

TEST(PhaserKernel, NumericCases)
{
    CPhaser phaser;
    ASSERT_EQ(phaser.Setup(2, 2), 0);
    // Order 5 with Mix 50: wet −0.5, dry 0.5; Stereo Phase −90° on two channels: 382.5 units.
    phaser.Coefficients(
        0.5f, 0.1f, 0.0f, 0.0f, 40.0f, 10000.0f, 5.0f, 0.0f, -90.0f, 50.0f, 0.0f, 0.0f, 0.0f, 20000.0f, 20.0f, kRate);
    EXPECT_FLOAT_EQ(phaser.WetTarget(), -0.5f);
    EXPECT_FLOAT_EQ(phaser.DryTarget(), 0.5f);
    EXPECT_FLOAT_EQ(phaser.StereoOffset(), 382.5f);
    // HP Cutoff 2000 at 32000 Hz is limited to 1451.2 Hz.
    phaser.Coefficients(0.5f, 0.1f, 0.0f, 0.0f, 40.0f, 10000.0f, 4.0f, 0.0f, 0.0f, 50.0f, 0.0f, 0.0f, 1.0f, 20000.0f,
        2000.0f, 32000.0f);
    EXPECT_NEAR(phaser.HighPassCoefficient(), 1.0f / (1.0f + 1.0f / std::tan(1451.2f * 3.1415927f / 32000.0f)), 1e-6f);
    // An LP cutoff above the rate's half would make the feedback low-pass unstable.
    phaser.Coefficients(
        0.5f, 0.1f, 0.0f, 90.0f, 40.0f, 10000.0f, 4.0f, 0.0f, 0.0f, 50.0f, 0.0f, 0.0f, 1.0f, 20000.0f, 20.0f, 32000.0f);
    EXPECT_GT(phaser.LowPassCoefficient(), 0.0f);
    EXPECT_LT(phaser.LowPassCoefficient(), 1.0f);
    // A refused layout leaves the kernel inert.
    CPhaser refused;
    EXPECT_EQ(refused.Setup(2, 1), CPhaser::kErrOutputs);
    EXPECT_EQ(refused.Setup(3, 3), CPhaser::kErrInputs);
    std::vector<float> samples(64, 0.25f);
    EXPECT_EQ(modtest::RunKernel(refused, { samples })[0], std::vector<float>(64, 0.0f));
}

TEST(PhaserKernel, MixZeroCopiesAndNegativeMixInvertsTheWetPart)
{
    CPhaser phaser;
    ASSERT_EQ(phaser.Setup(1, 1), 0);
    phaser.Coefficients(
        0.0f, 0.0f, 0.0f, 0.0f, 700.0f, 10000.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 20000.0f, 20.0f, kRate);
    phaser.Reset();
    const std::vector<float> sine = modtest::Sine(4096, 440.0, kRate);
    EXPECT_EQ(modtest::RunKernel(phaser, { sine })[0], sine);
    // Mix −100 with an even order: the chain's output inverted, the same level as +100.
    phaser.Coefficients(
        0.0f, 0.0f, 0.0f, 0.0f, 700.0f, 10000.0f, 4.0f, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 20000.0f, 20.0f, kRate);
    const double plus = modtest::SineGainDb(phaser, 440.0, kRate);
    phaser.Coefficients(
        0.0f, 0.0f, 0.0f, 0.0f, 700.0f, 10000.0f, 4.0f, 0.0f, 0.0f, -100.0f, 0.0f, 0.0f, 0.0f, 20000.0f, 20.0f, kRate);
    EXPECT_NEAR(modtest::SineGainDb(phaser, 440.0, kRate), plus, 0.05);
    EXPECT_NEAR(plus, 0.0, 0.05);
}

} // namespace
