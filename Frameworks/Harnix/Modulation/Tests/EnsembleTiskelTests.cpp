// The Ensemble's editor: its plane follows the shaping controllers only.
#include "Harnix/Modulation/Tests/ModulationTestSupport.h"

#include "Harnix/Modulation/Shells/CEnsembleShell.h"
#include "Strennic/Graphs/GFXTrevant.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <gtest/gtest.h>

// Opens the Ensemble's editor on an off-screen window and checks which controllers reach its
// plane. Each step sets a controller, sends an idle event and then reads a plane parameter or the
// render count, which shows whether a redraw took place. The counts are compared with baselines
// taken along the way, so the steps depend on their order.
TEST(EnsembleShell, EditorPlaneFollowsTheShapingControllersOnly)
{
    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CEnsembleShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = dynamic_cast<CEnsembleShell&>(runner.Effect());
    EXPECT_EQ(shell.SupportsIOConfig(1, 1), 0);
    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    GFXTrevant* plane = shell.GetPlaneView();
    ASSERT_NE(plane, nullptr);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    const long renders = plane->GetFactory().GetRenderCount();
    EXPECT_GE(renders, 1);
    auto param = [&](int index) { return plane->GetFactory().GetPlane()->Val(index); };

    // The Voices slider at its ends: plane parameter 13 from 1 to 8.
    for (auto [value, expected] : { std::pair { 1.0f, 1.0f }, { 8.0f, 8.0f } }) {
        shell.CtrlSetValue(CEnsembleShell::kVoices, value);
        shell.Event(&idle);
        EXPECT_FLOAT_EQ(param(13), expected);
    }
    // New baseline, taken once the Voices changes are drawn. The four controllers below must leave
    // it exactly as it is, so a redraw caused by a single one of them fails the test.
    const long afterVoices = plane->GetFactory().GetRenderCount();
    EXPECT_GT(afterVoices, renders);
    // Mix, Effect Gain, Stereo Phase and Stereo Base leave the plane alone.
    for (int controller : { CEnsembleShell::kMix, CEnsembleShell::kEffectGain, CEnsembleShell::kStereoPhase,
             CEnsembleShell::kStereoBase }) {
        shell.CtrlSetFaderPosition(controller, 3, 1);
        shell.Event(&idle);
    }
    EXPECT_EQ(plane->GetFactory().GetRenderCount(), afterVoices);
    // Random Intensity to its top: parameter 45 = 0.2.
    shell.CtrlSetValue(CEnsembleShell::kRandomIntensity, 100.0f);
    shell.Event(&idle);
    EXPECT_FLOAT_EQ(param(45), 0.2f);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "ensemble-plane");
    shell.CloseEditor();
}
