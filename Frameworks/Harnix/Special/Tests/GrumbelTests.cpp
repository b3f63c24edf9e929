// The sub-bass generator's shell: the editor's redraws one per idle call, the
// registry, and the shell through the shared effect suite (its kernel's tests
// are GrumbelKernelTests').
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/Special/Shells/CGrumbelShell.h"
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

} // namespace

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
