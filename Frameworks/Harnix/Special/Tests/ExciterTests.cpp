// The exciter's shell: the editor's graph and the shell through the shared
// effect suite (its kernel's tests are ExciterKernelTests').
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/Special/CExciter.h"
#include "Harnix/Special/Shells/CExciterShell.h"
#include "Strennic/Graphs/GFXGraphLine.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"
#include "TestSupport/PythonReference.h"

#include <cmath>
#include <limits>
#include <sstream>

INSTANTIATE_TEST_SUITE_P(Exciter, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "Exciter",
        .description = &CExciterShell::Description(),
        .create = [] { return std::make_unique<CExciterShell>(); },
        .editor = &CExciterShell::Editor(),
        .probes = { { 2, 0, "Color1" }, { 2, 1, "Color2" }, { 4, 0, "OFF" }, { 4, 1, "ON" } },
    }),
    EffectSuiteName);

namespace {

using utilitytest::kRate;

using utilitytest::Level;

} // namespace

TEST(ExciterEditor, DrawsTheSplitResponseAtTwoPixelsPerDecibel)
{
    constexpr long kWidth = 147;
    constexpr long kHeight = 95;
    std::vector<long> points(kWidth);
    CExciterShell::ResponseCurve(1000.0f, kRate, kWidth, kHeight, points.data());
    // 20 kHz is 0.05 dB or so down: (nearly) 5 pixels under the top of the plot; 20 Hz is on the bottom line.
    EXPECT_EQ(points[kWidth - 1], 5 - kHeight + 1);
    EXPECT_EQ(points[0], 0);
    for (long i = 1; i < kWidth; ++i)
        EXPECT_LE(points[i], points[i - 1]) << "rising with the frequency, column " << i;

    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CExciterShell>(), 2, kRate);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CExciterShell&>(runner.Effect());
    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    GView* found = nullptr;
    ASSERT_TRUE(shell.GetRootView()->FindChild(CExciterShell::kSlotGraph, &found));
    auto* graph = dynamic_cast<GFXGraphLine*>(found);
    ASSERT_NE(graph, nullptr);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    float frequency = 0.0f;
    shell.CtrlGetValue(CExciterShell::kFrequency, frequency);
    CExciterShell::ResponseCurve(frequency, kRate, kWidth, kHeight, points.data());
    EXPECT_EQ(graph->GetPoints(), points) << "the preset's split frequency";
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "Exciter-1kHz");

    shell.CtrlSetValue(CExciterShell::kFrequency, 5000.0f);
    shell.CtrlSetValue(CExciterShell::kColor, 1.0f);
    runner.Run(16);
    shell.Event(&idle);
    EXPECT_NE(graph->GetPoints(), points);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "Exciter-5kHz-color2");
    shell.CloseEditor();
}
