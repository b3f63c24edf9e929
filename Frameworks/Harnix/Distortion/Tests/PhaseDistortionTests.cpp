// The PhaseDistortion's shell: the graph it draws (its kernel's tests are
// PhaseDistortionKernelTests').
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"
#include "Harnix/Tests/TestSignals.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/Distortion/CPhaseDistortion.h"
#include "Harnix/Distortion/Shells/CPhaseDistortionShell.h"
#include "Harnix/Distortion/Shells/DistortionViews.h"
#include "Strennic/Core/GImgPlane.h"
#include "Strennic/Graphs/GFXTrevant.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <gtest/gtest.h>

using namespace dynamicstest;

TEST(PhaseDistortionShell, ReportsItsBaseDelayAndDrawsItsGraph)
{
    strennic_test::StartToolkit();
    // Max. Modulation goes with the square of its fader position: 10 is 1 %, 50 is 25 %.
    struct Case {
        float rate;
        long position;
        long delay;
    };
    // The reported delay is a whole number of frames with the fraction dropped: position 10 is 1
    // %, and 4096 × 0.01 = 40.96 is reported as 40.
    for (const Case& c : { Case { 44100.0f, 10, 40 }, Case { 44100.0f, 50, 1024 }, Case { 44100.0f, 100, 4096 },
             Case { 96000.0f, 100, 8192 }, Case { 96000.0f, 0, 0 } }) {
        EffectRunner runner(std::make_unique<CPhaseDistortionShell>(), 1, c.rate);
        ASSERT_EQ(runner.Setup(), 0);
        CPROCFXPlugIn& shell = runner.Effect();
        EXPECT_EQ(shell.GetNumQuarnelControls(), 6);
        shell.CtrlSetFaderPosition(CPhaseDistortionShell::kMaxModulation, c.position, 1);
        // The delay is read after a short run, so the check also holds if a fader move reaches the
        // kernel with the next block only.
        runner.Run(16);
        EXPECT_EQ(shell.GetProcessDelay(), c.delay) << "position " << c.position << " at " << c.rate;
    }
    EffectRunner runner(std::make_unique<CPhaseDistortionShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    // The preset's 10 % from set-up on, as near as the fader's positions come to it.
    float preset = 0.0f;
    runner.Effect().CtrlGetValue(CPhaseDistortionShell::kMaxModulation, preset);
    EXPECT_NEAR(preset, 10.0f, 0.2f);
    // The expected delay is worked out from the value read back and not from 10, because the two
    // may differ slightly. The factor 0.005 is half the line times a percentage: exactly 10 %
    // would give 409.6, cut to 409.
    EXPECT_EQ(runner.Effect().GetProcessDelay(), static_cast<long>(8192.0f * 0.005f * preset));
    // The cast holds because the runner was built around a CPhaseDistortionShell just above.
    auto& shell = static_cast<CPhaseDistortionShell&>(runner.Effect());
    shell.CtrlSetFaderPosition(CPhaseDistortionShell::kMaxModulation, 50, 1);

    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    GFXTrevant* graph = distortion::FindPlaneGraph(shell, CPhaseDistortionShell::kGraphId);
    ASSERT_NE(graph, nullptr);
    // The highest position is asked of the control, so the test does not depend on how many
    // positions the fader has.
    shell.CtrlSetFaderPosition(
        CPhaseDistortionShell::kResonance, shell.CtrlGetRange(CPhaseDistortionShell::kResonance), 1);
    shell.CtrlSetFaderPosition(CPhaseDistortionShell::kCutoff, 0, 1);
    // The plane is read after an idle event, which gives the editor its chance to take up the two
    // fader moves.
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    const GImgPlane* plane = graph->GetFactory().GetPlane();
    EXPECT_FLOAT_EQ(plane->Val(15), 0.28f);
    EXPECT_FLOAT_EQ(plane->Val(16), 0.47f);
    EXPECT_FLOAT_EQ(plane->Val(45), 0.0f);
    // The values above could be right without having been drawn, so the rendering is checked
    // separately.
    EXPECT_GE(graph->GetFactory().GetRenderCount(), 1);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "phasedistortion-resonant");
    // The window is declared after the runner and is destroyed before it, so the editor is closed
    // while both still exist.
    shell.CloseEditor();
}
