// The sub-bass generator: the divided tone at the band's frequency ÷ N following
// the input level, the mix and wet examples, the envelope's release, the
// hysteresis against small noise, the editor's redraws one per idle call, the
// registry, and the shell through the shared effect suite.
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/Special/CGrumbel.h"
#include "Harnix/Special/CGrumbelShell.h"
#include "Strennic/Graphs/GFXGraphGrumbel.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <cmath>
#include <random>

INSTANTIATE_TEST_SUITE_P(Grumbel, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "Grumbel",
        .description = &CGrumbelShell::Description(),
        .create = [] { return std::make_unique<CGrumbelShell>(); },
        .editor = &CGrumbelShell::Editor(),
        .probes = { { 3, 0, "1" }, { 3, 7, "8" } },
        // Wet 0 leaves the dry path alone.
        .latencySettings = { { CGrumbelShell::kWet, 0.0f } },
        .zeroLatency = true,
    }),
    EffectSuiteName);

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

TEST(GrumbelEffect, TheRegistryMakesItAndItsPresetMakesTwoTones)
{
    std::unique_ptr<CPROCFXPlugIn> made(CDuskoLoader::CreateHarnixPlugin(187));
    EXPECT_NE(dynamic_cast<CGrumbelShell*>(made.get()), nullptr);

    // "Deep Bass": tones at 41.5 and 29.5 Hz from bands at 83 and 59 Hz, under the unchanged input.
    EffectRunner runner(std::make_unique<CGrumbelShell>(), 1, kRate, 96000);
    ASSERT_EQ(runner.Setup(), 0);
    std::vector<float> in = specialtest::Sine(96000, 83.0, 0.3, kRate);
    const std::vector<float> other = specialtest::Sine(96000, 59.0, 0.3, kRate);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] += other[i];
    std::copy(in.begin(), in.end(), runner.Input(0).begin());
    runner.Run(96000);
    std::vector<float> out(runner.Output(0).begin(), runner.Output(0).begin() + 96000);
    EXPECT_GT(Level(out, 41.5), 0.01);
    EXPECT_GT(Level(out, 29.5), 0.01);
    EXPECT_NEAR(Level(out, 83.0), 0.3, 0.03) << "the dry signal at 100 %";
    EXPECT_EQ(runner.Effect().GetRegionGate(), 2147483647);
    EXPECT_EQ(runner.Effect().SupportsIOConfig(1, 2), 0);
}

TEST(GrumbelEditor, ServesOneRedrawPerIdleCallInOrder)
{
    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CGrumbelShell>(), 2, kRate);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CGrumbelShell&>(runner.Effect());
    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    EXPECT_EQ(shell.GetStatus() & 31u, 31u) << "opening asks for every part of the graph";
    GView* found = nullptr;
    ASSERT_TRUE(shell.GetRootView()->FindChild(CGrumbelShell::kSlotGraph, &found));
    auto* graph = dynamic_cast<GFXGraphGrumbel*>(found);
    ASSERT_NE(graph, nullptr);
    GEventRecord idle = strennic_test::Idle();
    for (std::uint32_t left : { 30u, 28u, 24u, 16u, 0u }) {
        shell.Event(&idle);
        EXPECT_EQ(shell.GetStatus() & 31u, left);
    }
    // Ratio 2 on both: seven periods in each half.
    ASSERT_EQ(graph->GetCurveCount(), 2);
    ASSERT_EQ(graph->GetPoints(0).size(), 154u);
    int crossings = 0;
    for (std::size_t i = 1; i < 154; ++i)
        crossings += graph->GetPoints(0)[i - 1] < 0 && graph->GetPoints(0)[i] >= 0;
    EXPECT_EQ(crossings, 7);
    // 83 Hz on the knob from 40 Hz to 2 kHz.
    EXPECT_NEAR(graph->GetCenter(0), std::log(83.0f / 40.0f) / std::log(50.0f), 0.01f);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "Grumbel-deep-bass");

    // Dry, Mix and Wet redraw nothing.
    shell.OnSync(CGrumbelShell::kWet, 0);
    shell.OnSync(CGrumbelShell::kDry, 0);
    EXPECT_EQ(shell.GetStatus() & 31u, 0u);
    shell.CloseEditor();
}
