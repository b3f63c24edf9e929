// The Ensemble's and the Tiskel's kernels: one ensemble voice as its three-tap
// FIR, pans and voice steps, the random modulation's repeatability; the
// Tiskel's prime taps found by cross-correlation, its identity at depth 0 and
// its per-instance, seedable generators. It links the effects' core alone.
#include "Harnix/Modulation/Tests/ModulationTestSupport.h"

#include "Harnix/Modulation/CEnsemble.h"
#include "Harnix/Modulation/CLPNoise.h"
#include "Harnix/Modulation/CTiskel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace {

using modtest::kRate;

struct EnsembleSettings {
    float mix = 100.0f, gain = 0.0f, voices = 1.0f, rate1 = 0.7f, intensity1 = 0.0f, rate2 = 5.5f, intensity2 = 0.0f,
          randomRate = 2.0f, randomIntensity = 0.0f, phase = 100.0f, base = 100.0f;
    long ApplyTo(CEnsemble& e, float rate = kRate) const
    {
        return e.Coefficients(
            mix, gain, voices, rate1, intensity1, rate2, intensity2, randomRate, randomIntensity, phase, base, rate);
    }
};

TEST(EnsembleKernel, OneStillVoiceIsAThreeTapFirCentredTwoSamplesBack)
{
    CEnsemble ensemble;
    ASSERT_EQ(ensemble.Setup(2, 2, kRate), 0);
    EnsembleSettings().ApplyTo(ensemble);
    ensemble.Reset();
    const auto out = modtest::RunKernel(ensemble, { modtest::Impulse(64), modtest::Impulse(64) });
    // Half of the voice to each side: 0.5 × (0.125, 0.75, 0.125) one to three samples back.
    const float expected[] = { 0.0f, 0.0625f, 0.375f, 0.0625f, 0.0f };
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(out[0][i], expected[i], 1e-6f) << i;
        EXPECT_NEAR(out[1][i], expected[i], 1e-6f) << i;
    }

    // And its response against the FIR's freqz.
    const std::vector<double> frequencies { 500, 3000, 8000, 15000, 20000 };
    std::ostringstream request;
    request << "fir " << kRate << " 0.0625 0.375 0.0625";
    for (double f : frequencies)
        request << " " << f;
    const std::vector<double> model = modtest::Reference(request.str());
    if (model.empty())
        GTEST_SKIP() << "numpy/scipy not available";
    ASSERT_EQ(model.size(), frequencies.size());
    for (std::size_t k = 0; k < frequencies.size(); ++k)
        EXPECT_NEAR(modtest::SineGainDb(ensemble, frequencies[k], kRate, 8192), model[k], 0.05) << frequencies[k];
}

TEST(EnsembleKernel, CoefficientCases)
{
    CEnsemble ensemble;
    ASSERT_EQ(ensemble.Setup(2, 2, kRate), 0);
    // The preset "String Ensemble": three voices with left weights −0.5, 0.5 and 1.5.
    EnsembleSettings strings { .mix = 50.0f, .voices = 3.0f, .intensity1 = 20.0f, .intensity2 = 5.0f };
    EXPECT_EQ(strings.ApplyTo(ensemble), 0);
    for (auto [voice, pan] : { std::pair { 0, -0.5f }, { 1, 0.5f }, { 2, 1.5f } })
        EXPECT_FLOAT_EQ(ensemble.Pan(voice), pan);
    EXPECT_FLOAT_EQ(ensemble.DryGain(), 0.5f);
    EXPECT_FLOAT_EQ(ensemble.WetGain(), 0.5f / std::sqrt(3.0f));
    EXPECT_FALSE(ensemble.RandomOn());
    // Eight voices at Stereo Base 200: pans from −1 to 2.
    EnsembleSettings wide { .voices = 8.0f, .base = 200.0f };
    wide.ApplyTo(ensemble);
    EXPECT_FLOAT_EQ(ensemble.Pan(0), -1.0f);
    EXPECT_FLOAT_EQ(ensemble.Pan(7), 2.0f);
    // Stereo Phase −50 with three voices: s = −120°, u = 240/360 of the depth.
    EnsembleSettings phased { .voices = 3.0f, .intensity1 = 20.0f, .phase = -50.0f };
    phased.ApplyTo(ensemble);
    EXPECT_NEAR(ensemble.VoiceStep1(), 240.0f / 360.0f * 100.0f, 1e-3f);
    // Clamps: values outside every range are limited and reported.
    EnsembleSettings bad { .mix = std::nanf(""), .voices = 20.0f, .rate1 = -4.0f, .base = 1e9f };
    EXPECT_EQ(bad.ApplyTo(ensemble, 1e7f), CEnsemble::kClamped);
    EXPECT_EQ(ensemble.VoiceCount(), 8);
    EXPECT_EQ(ensemble.RegionGate(), 100000);
    // The LFO rates take the whole travel of their controls, 0 to 20 Hz, unclamped.
    for (float rate : { 0.0f, 20.0f }) {
        EnsembleSettings ends { .rate1 = rate, .rate2 = rate };
        EXPECT_EQ(ends.ApplyTo(ensemble), 0) << rate;
    }
    // Setup: layouts, and the line of at least 0.1 s.
    CEnsemble refused;
    EXPECT_EQ(refused.Setup(3, 3, kRate), CEnsemble::kErrInputs);
    EXPECT_EQ(refused.Setup(2, 1, kRate), CEnsemble::kErrOutputs);
    EXPECT_EQ(ensemble.LineLength(), 8192);
}

TEST(EnsembleKernel, MixZeroAddsOnlyTheGuardAndMonoWritesOneChannel)
{
    CEnsemble ensemble;
    ASSERT_EQ(ensemble.Setup(2, 2, kRate), 0);
    EnsembleSettings { .mix = 0.0f, .voices = 8.0f, .intensity1 = 100.0f, .randomIntensity = 50.0f }.ApplyTo(ensemble);
    const std::vector<float> sine = modtest::Sine(3000, 440.0, kRate);
    const auto out = modtest::RunKernel(ensemble, { sine, sine });
    for (std::size_t i = 0; i < sine.size(); ++i)
        ASSERT_EQ(out[1][i], sine[i] + 1e-10f);

    CEnsemble mono;
    ASSERT_EQ(mono.Setup(1, 1, kRate), 0);
    EnsembleSettings().ApplyTo(mono);
    const auto one = modtest::RunKernel(mono, { modtest::Impulse(16) });
    EXPECT_NEAR(one[0][2], 0.375f, 1e-6f);
}

TEST(EnsembleKernel, RandomModulationRepeatsAfterEveryResetAndStopsWithItsIntensity)
{
    CEnsemble ensemble;
    ASSERT_EQ(ensemble.Setup(2, 2, kRate), 0);
    EnsembleSettings random { .voices = 4.0f, .randomRate = 7.0f, .randomIntensity = 80.0f };
    random.ApplyTo(ensemble);
    const std::vector<float> sine = modtest::Sine(6000, 330.0, kRate);
    ensemble.Reset();
    const auto first = modtest::RunKernel(ensemble, { sine, sine });
    const std::uint32_t seed = ensemble.GetState()->seed;
    EXPECT_NE(seed, 0u);
    ensemble.Reset();
    EXPECT_EQ(modtest::RunKernel(ensemble, { sine, sine }, 64), first);
    // Without random intensity the seed stands still.
    random.randomIntensity = 0.0f;
    random.ApplyTo(ensemble);
    modtest::RunKernel(ensemble, { sine, sine });
    EXPECT_EQ(ensemble.GetState()->seed, seed);
    // Intensity LFO 1 at 0 restarts the LFO from phase 0.
    EnsembleSettings moving { .voices = 2.0f, .intensity1 = 50.0f };
    moving.ApplyTo(ensemble);
    modtest::RunKernel(ensemble, { sine, sine });
    EXPECT_NE(ensemble.GetState()->lfo1, 0.0f);
    moving.intensity1 = 0.0f;
    moving.ApplyTo(ensemble);
    EXPECT_EQ(ensemble.GetState()->lfo1, 0.0f);
}

// Sums |cross-correlation| of the residual with the input over windows, lag by lag.
std::vector<double> WindowedCorrelation(const std::vector<float>& input, const std::vector<float>& residual, long lags)
{
    std::vector<double> sum(static_cast<std::size_t>(lags), 0.0);
    const std::size_t window = 1024;
    for (std::size_t start = 1024; start + window + std::size_t(lags) < input.size(); start += window) {
        for (long lag = 0; lag < lags; ++lag) {
            double c = 0.0;
            for (std::size_t i = start; i < start + window; ++i)
                c += double(residual[i]) * double(input[i - std::size_t(lag)]);
            sum[std::size_t(lag)] += std::fabs(c);
        }
    }
    return sum;
}

TEST(TiskelKernel, TapsAtThePrimesAreFoundByCrossCorrelation)
{
    CTiskel tiskel;
    tiskel.Seed(7);
    ASSERT_EQ(tiskel.Setup(1, 1, kRate), 0);
    // Correlation 0 (no amplitude modulation), no damping: the residual is Σ m_k·x[n − d_k + 1].
    tiskel.Coefficients(100.0f, 2.0f, 0.0f, 0.0f, 50.0f, 0.0f, 0.0f, 0.0f, kRate);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(40000);
    for (float& s : noise)
        s = uniform(random);
    const auto out = modtest::RunKernel(tiskel, { noise }, 4096)[0];
    std::vector<float> residual(noise.size());
    for (std::size_t i = 0; i < noise.size(); ++i)
        residual[i] = out[i] - noise[i];
    const std::vector<double> c = WindowedCorrelation(noise, residual, 300);
    std::vector<long> order(c.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = long(i);
    std::partial_sort(order.begin(), order.begin() + 3, order.end(), [&](long a, long b) { return c[a] > c[b]; });
    std::sort(order.begin(), order.begin() + 3);
    EXPECT_EQ(std::vector<long>(order.begin(), order.begin() + 3), (std::vector<long> { 232, 256, 276 }));
    // Well above every other lag.
    EXPECT_GT(c[std::size_t(order[0])], 4.0 * c[100]);
}

TEST(TiskelKernel, CoefficientCases)
{
    CTiskel tiskel;
    ASSERT_EQ(tiskel.Setup(2, 2, kRate), 0);
    struct Case {
        float density, spread;
        long left[3], right[3];
    };
    // P[54] is 257: the prime 251 stands at index 53.
    for (const Case& c :
        { Case { 50, 0, { 233, 257, 277 }, { 233, 257, 277 } }, Case { 50, 10, { 233, 257, 277 }, { 283, 313, 347 } },
            // The controllers reach index 100 + 10 + 8 = 118; the kernel's own ranges further, held at the last prime.
            Case { 100, 10, { 547, 571, 599 }, { 607, 631, 653 } },
            Case { 100, 100, { 547, 571, 599 }, { 659, 659, 659 } } }) {
        tiskel.Coefficients(35.0f, 10.0f, 0.0f, 40.0f, c.density, c.spread, 0.0f, 50.0f, kRate);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(tiskel.TapLength(0, k), c.left[k]) << c.density << " " << c.spread;
            EXPECT_EQ(tiskel.TapLength(1, k), c.right[k]) << c.density << " " << c.spread;
        }
    }
    EXPECT_EQ(CTiskel::Prime(0), 2);
    EXPECT_EQ(CTiskel::Prime(119), 659);
    tiskel.Coefficients(35.0f, 10.0f, 0.0f, 40.0f, 50.0f, 0.0f, 0.0f, 99.0f, kRate);
    EXPECT_NEAR(tiskel.DampingCoefficient(), 0.99495f, 1e-6f);
    tiskel.Coefficients(35.0f, 10.0f, 0.0f, 40.0f, 50.0f, 0.0f, 0.0f, 0.0f, kRate);
    EXPECT_EQ(tiskel.DampingCoefficient(), 0.0f);
    EXPECT_EQ(
        tiskel.Coefficients(std::nanf(""), 0.0f, 500.0f, 40.0f, 50.0f, 0.0f, 0.0f, 0.0f, kRate), CTiskel::kClamped);
    CTiskel refused;
    EXPECT_EQ(refused.Setup(3, 3, kRate), CTiskel::kErrInputs);
    EXPECT_EQ(refused.Setup(1, 2, kRate), CTiskel::kErrOutputs);
}

TEST(TiskelKernel, DepthZeroIsTheInputAndFullCorrelationOnlyModulatesTheAmplitude)
{
    CTiskel tiskel;
    ASSERT_EQ(tiskel.Setup(2, 2, kRate), 0);
    tiskel.Coefficients(0.0f, 10.0f, 0.0f, 40.0f, 50.0f, 0.0f, 0.0f, 50.0f, kRate);
    const std::vector<float> sine = modtest::Sine(9000, 440.0, kRate);
    const auto out = modtest::RunKernel(tiskel, { sine, sine }, 9000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        ASSERT_EQ(out[0][i], sine[i] + 1e-10f) << i;

    // Correlation 100: out = x·(1 + m3), so out/x is one smooth gain for all of the signal.
    tiskel.Coefficients(100.0f, 5.0f, 0.0f, 100.0f, 50.0f, 0.0f, 0.0f, 0.0f, kRate);
    const std::vector<float> ones(4096, 1.0f);
    const auto gain = modtest::RunKernel(tiskel, { ones, ones })[0];
    const std::vector<float> twos(4096, 2.0f);
    tiskel.Seed(11);
    const auto a = modtest::RunKernel(tiskel, { ones, ones })[0];
    tiskel.Seed(11);
    const auto b = modtest::RunKernel(tiskel, { twos, twos })[0];
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(b[i], 2.0f * a[i], 1e-5f * std::fabs(b[i]) + 1e-6f) << i;
    EXPECT_GT(*std::max_element(gain.begin(), gain.end()) - *std::min_element(gain.begin(), gain.end()), 0.01f);
}

TEST(TiskelKernel, GeneratorsArePerInstanceAndSeedable)
{
    auto run = [](CTiskel& tiskel) {
        EXPECT_EQ(tiskel.Setup(1, 1, kRate), 0);
        tiskel.Coefficients(60.0f, 20.0f, 30.0f, 40.0f, 50.0f, 0.0f, 0.0f, 20.0f, kRate);
        return modtest::RunKernel(tiskel, { modtest::Sine(4096, 300.0, kRate) })[0];
    };
    // Two instances move apart (two on two tracks would sound as one), and a reset starts an instance's
    // modulation over: its renders repeat.
    CTiskel a, b, c;
    EXPECT_NE(a.GetSeed(), b.GetSeed());
    const auto fromA = run(a);
    EXPECT_NE(fromA, run(b));
    a.Reset();
    EXPECT_EQ(modtest::RunKernel(a, { modtest::Sine(4096, 300.0, kRate) })[0], fromA);
    CTiskel d, e;
    d.Seed(42);
    e.Seed(42);
    c.Seed(43);
    const auto fromD = run(d);
    EXPECT_EQ(fromD, run(e));
    EXPECT_NE(fromD, run(c));

    // CalcNoise writes count + 1 values of low × gain × √damping.
    CLPNoise noise(5), twin(5);
    noise.SetCutoff(0.01f);
    twin.SetCutoff(0.01f);
    noise.SetQ(4.0f);
    twin.SetQ(4.0f);
    std::vector<float> values(9, -1.0f);
    values.push_back(123.0f);
    noise.CalcNoise(8, values.data(), 3.0f);
    EXPECT_EQ(values[9], 123.0f);
    for (int i = 0; i <= 8; ++i)
        EXPECT_FLOAT_EQ(values[std::size_t(i)], twin.Step() * 3.0f * 0.5f);
}

} // namespace
