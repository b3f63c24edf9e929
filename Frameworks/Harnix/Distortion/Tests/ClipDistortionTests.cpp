// The ClipDistortion's shell: what it hides from the host and draws (its
// kernel's tests are ClipDistortionKernelTests').
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Distortion/CTS9Distortion.h"
#include "Harnix/Distortion/Shells/CTSDistortionShell.h"
#include "Strennic/Core/GImgPlane.h"
#include "Strennic/Graphs/GFXTrevant.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

using namespace dynamicstest;

// Follows fader moves from the shell to its rendered graph. After set-up come the checks on what
// the host may see; then the editor is opened, the graph view is found by its id, three faders are
// moved and one idle event lets the graph render. Only after that event are the plane and the
// light read, because opening the editor alone renders nothing.
TEST(ClipDistortionShell, HidesItsGainsFromTheHostAndDrawsItsGraphFromSixControllers)
{
    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CTSDistortionShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CTSDistortionShell&>(runner.Effect());
    EXPECT_EQ(shell.GetNumQuarnelControls(), 9) << "the host sees faders 1 to 8";
    for (int i : { CTSDistortionShell::kInputGain, CTSDistortionShell::kOutputGain })
        EXPECT_TRUE(shell.GetController(i)->GetFlags() & 0x40) << i;
    EXPECT_FALSE(shell.SupportsIOConfig(2, 1));

    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    GView* view = nullptr;
    ASSERT_TRUE(shell.GetRootView()->FindChild(CTSDistortionShell::kGraphId, &view));
    // FindChild hands back a plain GView, so the cast also proves that the view under this id is
    // of the graph type.
    auto* graph = dynamic_cast<GFXTrevant*>(view);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->GetFactory().GetRenderCount(), 0) << "nothing is rendered before the first idle tick";
    shell.CtrlSetFaderPosition(CTSDistortionShell::kClipDrive, shell.CtrlGetRange(CTSDistortionShell::kClipDrive), 1);
    shell.CtrlSetFaderPosition(CTSDistortionShell::kClipSymmetry, 0, 1);
    shell.CtrlSetFaderPosition(CTSDistortionShell::kMix, shell.CtrlGetRange(CTSDistortionShell::kMix), 1);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    // At least one and not exactly one, so the test does not fix how many renders an idle event
    // may cause.
    EXPECT_GE(graph->GetFactory().GetRenderCount(), 1);
    const GImgPlane* plane = graph->GetFactory().GetPlane();
    EXPECT_FLOAT_EQ(plane->Val(50), 0.0f);
    EXPECT_FLOAT_EQ(plane->Val(9), 245.0f);
    // Negative zero compares equal to zero here, so the sign is not tested.
    EXPECT_FLOAT_EQ(plane->Val(15), -0.0f);
    EXPECT_FLOAT_EQ(graph->GetFactory().GetLight().brilliance, 2.8f);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "clipdistortion-full-drive");
    shell.CloseEditor();
}
