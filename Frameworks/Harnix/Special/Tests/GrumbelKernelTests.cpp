// The sub-bass generator's kernel: the divided tone at the band's frequency ÷ N
// following the input level, the mix and wet examples, the envelope's release
// and the hysteresis against small noise. It links the effects' core alone, as a program that renders effects does.
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"

#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/Special/CGrumbel.h"

#include <cmath>
#include <random>

namespace {

using utilitytest::kRate;

using utilitytest::Level;

struct Sub {
    Sub(float dry, float mix, float ratioHigh, float ratioLow, float centerHigh, float centerLow, float wet,
        long channels = 1)
    {
        EXPECT_EQ(kernel.Setup(channels, channels), 0);
        EXPECT_EQ(kernel.Coefficients(dry, mix, ratioHigh, ratioLow, centerHigh, 0.3f, centerLow, 0.3f, wet, kRate), 0);
    }
    std::vector<float> Run(std::vector<float> in)
    {
        std::vector<float> out(in.size());
        SDXfer i[1] = { EffectRunner::Descriptor(in.data(), long(in.size())) };
        SDXfer o[1] = { EffectRunner::Descriptor(out.data(), long(out.size())) };
        kernel.Process(i, o, 0);
        return out;
    }
    CGrumbel kernel;
};

} // namespace

TEST(GrumbelKernel, DividesTheBandByItsRatio)
{
    const std::vector<float> tone = specialtest::Sine(96000, 400.0, 0.5, kRate);
    for (int ratio : { 1, 2, 4, 8 }) {
        // The high band only, wet only.
        Sub sub(0.0f, 100.0f, float(ratio), 1.0f, 400.0f, 100.0f, 100.0f);
        const std::vector<float> out = sub.Run(tone);
        const double wanted = Level(out, 400.0 / ratio);
        EXPECT_GT(wanted, 0.01) << "ratio " << ratio;
        if (ratio > 1) {
            EXPECT_GT(wanted, 4.0 * Level(out, 400.0)) << "ratio " << ratio;
        }
    }
    // The level follows the input's.
    Sub quiet(0.0f, 100.0f, 2.0f, 1.0f, 400.0f, 100.0f, 100.0f);
    Sub loud(0.0f, 100.0f, 2.0f, 1.0f, 400.0f, 100.0f, 100.0f);
    const double a = Level(quiet.Run(specialtest::Sine(96000, 400.0, 0.1, kRate)), 200.0);
    const double b = Level(loud.Run(tone), 200.0);
    EXPECT_NEAR(b / a, 5.0, 0.5);
}

TEST(GrumbelKernel, MixesWeighsAndReleases)
{
    Sub high(0.0f, 100.0f, 2.0f, 2.0f, 400.0f, 100.0f, 100.0f);
    EXPECT_EQ(high.kernel.HighWeight(), 1.0f);
    EXPECT_EQ(high.kernel.LowWeight(), 0.0f);
    Sub low(0.0f, 0.0f, 2.0f, 2.0f, 400.0f, 100.0f, 100.0f);
    EXPECT_EQ(low.kernel.HighWeight(), 0.0f);
    EXPECT_EQ(low.kernel.LowWeight(), 1.0f);
    // Wet 0: the dry signal alone.
    Sub dry(60.0f, 50.0f, 2.0f, 2.0f, 400.0f, 100.0f, 0.0f);
    const std::vector<float> tone = specialtest::Sine(4800, 400.0, 0.5, kRate);
    const std::vector<float> out = dry.Run(tone);
    for (std::size_t i = 0; i < tone.size(); ++i)
        ASSERT_NEAR(out[i], 0.6f * (tone[i] + 1e-10f), 1e-7f) << i;
    EXPECT_NEAR(high.kernel.Release(), 1.0 - std::exp(-2300.0 / (160.0 * kRate)), 1e-9);
    // Silence after the tone: the sub falls by about 20 dB per 160 ms.
    Sub tail(0.0f, 100.0f, 2.0f, 1.0f, 400.0f, 100.0f, 100.0f);
    std::vector<float> signal = specialtest::Sine(48000, 400.0, 0.5, kRate);
    signal.resize(48000 + 2 * 7680, 0.0f);
    const std::vector<float> decay = tail.Run(signal);
    auto peak = [&](std::size_t from) {
        float p = 0.0f;
        for (std::size_t i = from; i < from + 960; ++i)
            p = std::max(p, std::fabs(decay[i]));
        return p;
    };
    const double drop = 20.0 * std::log10(peak(48000 + 2000) / peak(48000 + 2000 + 7680));
    EXPECT_NEAR(drop, 20.0, 4.0);
    // Long silence after it: nothing of the sub sinks into denormal numbers.
    const std::vector<float> silence = tail.Run(std::vector<float>(48000 * 20, 0.0f));
    for (std::size_t i = 0; i < silence.size(); ++i)
        ASSERT_NE(std::fpclassify(silence[i]), FP_SUBNORMAL) << i;
    // Ratio limits and rates: the clamps report 1005.
    CGrumbel kernel;
    EXPECT_EQ(kernel.Coefficients(0, 0, 9, 0.5f, 5, 3, 4000, 0.01f, 2000, 1e6f), CGrumbel::kClamped);
    EXPECT_EQ(kernel.Divider(0), 8);
    EXPECT_EQ(kernel.Divider(1), 1);
    EXPECT_EQ(kernel.RegionGate(), 2147483647);
    EXPECT_EQ(kernel.Setup(3, 3), CGrumbel::kErrInputs);
    EXPECT_EQ(kernel.Setup(2, 1), CGrumbel::kErrOutputs);
}

TEST(GrumbelKernel, SmallNoiseMakesNoExtraPolarityChanges)
{
    // Noise well inside half the envelope around a loud band: the divided tone stays clean.
    std::vector<float> tone = specialtest::Sine(96000, 400.0, 0.5, kRate);
    std::vector<float> noisy = tone;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> d(-0.01f, 0.01f);
    for (float& s : noisy)
        s += d(random);
    Sub clean(0.0f, 100.0f, 2.0f, 1.0f, 400.0f, 100.0f, 100.0f);
    Sub withNoise(0.0f, 100.0f, 2.0f, 1.0f, 400.0f, 100.0f, 100.0f);
    EXPECT_NEAR(
        Level(withNoise.Run(noisy), 200.0), Level(clean.Run(tone), 200.0), 0.05 * Level(clean.Run(tone), 200.0));
}
