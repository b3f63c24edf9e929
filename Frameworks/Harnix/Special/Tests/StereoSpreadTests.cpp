// The stereo spread's shell: the coupled range ends, the editor's curve and the
// shell through the shared effect suite (its kernel's tests are
// StereoSpreadKernelTests').
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/Special/Shells/CStereoSpreadShell.h"
#include "Strennic/Graphs/GFXGraphLine.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"
#include "TestSupport/PythonReference.h"

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

INSTANTIATE_TEST_SUITE_P(Spread, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "StereoSpread",
        .description = &CStereoSpreadShell::Description(),
        .create = [] { return std::make_unique<CStereoSpreadShell>(); },
        .editor = &CStereoSpreadShell::Editor(),
        .probes = { { 3, 0, "2" }, { 3, 10, "12" }, { 4, 0, "-100" }, { 5, 100, "100" } },
    }),
    EffectSuiteName);

namespace {

using utilitytest::kRate;

} // namespace

TEST(StereoSpreadEffect, CouplesItsRangeEndsAndReachesTheKernel)
{
    EffectRunner runner(std::make_unique<CStereoSpreadShell>(), 2, kRate);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CStereoSpreadShell&>(runner.Effect());
    runner.Run(16); // The recalled preset reaches the kernel before the first block.
    EXPECT_EQ(shell.GetRegionGate(), 24000);
    EXPECT_EQ(shell.SupportsIOConfig(1, 1), 0);
    EXPECT_EQ(shell.SupportsIOConfig(2, 2), 1);
    EXPECT_EQ(shell.GetKernel()->LastBand(), 7);

    // "Upper" dragged below "Lower" pulls "Lower" down with it, and the reverse.
    shell.CtrlSetFaderPosition(CStereoSpreadShell::kLower, 50, 1);
    shell.CtrlSetFaderPosition(CStereoSpreadShell::kUpper, 20, 1);
    EXPECT_EQ(shell.CtrlGetFaderPosition(CStereoSpreadShell::kLower), 20);
    shell.CtrlSetFaderPosition(CStereoSpreadShell::kLower, 70, 1);
    EXPECT_EQ(shell.CtrlGetFaderPosition(CStereoSpreadShell::kUpper), 70);
}

TEST(StereoSpreadEditor, DrawsOneSignChangePerBandBorder)
{
    // Columns within a pixel of the line count as neither side.
    auto signChanges = [](const std::vector<long>& points, long from, long to) {
        int changes = 0;
        long side = 0;
        for (long x = from; x <= to; ++x) {
            const long v = points[x] + 1;
            if (v == 0)
                continue;
            if (side != 0 && (v > 0) != (side > 0))
                ++changes;
            side = v;
        }
        return changes;
    };
    constexpr long kWidth = 265;
    constexpr long kHeight = 142;
    std::vector<long> points(kWidth + 10);
    for (int order : { 2, 5, 12 }) {
        CStereoSpreadShell::SpreadCurve(20, 100, 80, 100, 100.0f, 100.0f, float(order), kWidth, kHeight, points.data());
        const long xL = 20 * kWidth / 100;
        const long xU = 80 * kWidth / 100;
        EXPECT_EQ(signChanges(points, xL, xU), order - 1) << "order " << order;
        // +-100 % reaches +-0.4 of the height.
        EXPECT_EQ(points[xL] + 1, long(-0.4f * kHeight)) << "order " << order;
        // The tails decay towards 0 at the edges.
        EXPECT_LT(std::abs(points[0] + 1), std::abs(points[xL] + 1));
    }
    // Opposite intensities: the envelope crosses zero inside the range.
    CStereoSpreadShell::SpreadCurve(0, 100, 100, 100, 100.0f, -100.0f, 2.0f, kWidth, kHeight, points.data());
    EXPECT_EQ(points[0] + 1, long(-0.4f * kHeight));
    EXPECT_EQ(points[kWidth - 1] + 1,
        long(-0.4f * kHeight * std::cos(3.1415f * float(kWidth - 1) / kWidth) * -1.0f * (-100.0f + 200.0f / kWidth)
            / -100.0f));
    // Both ends at the lowest position meet in one column: a finite curve, not a division by zero.
    for (long position : { 0L, 50L }) {
        CStereoSpreadShell::SpreadCurve(
            position, 100, position, 100, 100.0f, 100.0f, 8.0f, kWidth, kHeight, points.data());
        for (long x = 0; x < kWidth; ++x)
            ASSERT_LE(std::abs(points[x]), kHeight) << "position " << position << ", column " << x;
    }
}

TEST(StereoSpreadEditor, RedrawsTheCurveAtIdleAfterAChange)
{
    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CStereoSpreadShell>(), 2, kRate);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CStereoSpreadShell&>(runner.Effect());
    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    GFXGraphLine* graph = shell.GetGraph();
    ASSERT_NE(graph, nullptr);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    const std::vector<long> first = graph->GetPoints();
    ASSERT_EQ(first.size(), 265u);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "StereoSpread-init");

    shell.CtrlSetValue(CStereoSpreadShell::kOrder, 3.0f);
    shell.CtrlSetValue(CStereoSpreadShell::kUpperIntensity, -100.0f);
    runner.Run(16);
    shell.Event(&idle);
    EXPECT_NE(graph->GetPoints(), first);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "StereoSpread-order3-opposite");
    shell.CloseEditor();
}
