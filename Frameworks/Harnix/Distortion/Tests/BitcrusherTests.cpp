// The Bitcrusher's shell: its clip-mode buttons and graph (its kernel's tests
// are BitcrusherKernelTests').
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/DSP/InputGuard.h"
#include "Harnix/Distortion/CBitcrusher.h"
#include "Harnix/Distortion/Shells/CBitcrusherShell.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

using namespace dynamicstest;

// Checks that editing and drawing leave the shell's rendering state alone. Ten samples are
// rendered first to park the kernel's counter at 10, then clicks and controller changes reach the
// shell, and an idle event comes before the graph points are read. The counter must still be 10 at
// the end, so no step in between may render audio through the shell.
TEST(BitcrusherShell, ClipModeButtonsAndGraphFollowTheControllersWithoutTouchingTheRenderingKernel)
{
    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CBitcrusherShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CBitcrusherShell&>(runner.Effect());
    EXPECT_FALSE(shell.SupportsIOConfig(1, 2));
    // The render kernel is in the middle of a 40-frame window.
    shell.CtrlSetValue(CBitcrusherShell::kDownsampling, 40.0f);
    runner.Run(10);
    ASSERT_EQ(shell.GetKernel()->Record(0)->counter, 10);

    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    ASSERT_NE(shell.GetGraph(), nullptr);
    // Buttons 18, 19 and 16 (at 84, 114 and 54) select clip, wrap and fold.
    struct Case {
        long y;
        float mode;
    };
    // The order matters beyond the loop: the last click leaves mode 1, clip, which the graph
    // points below depend on.
    for (const Case& c : { Case { 54, 3.0f }, Case { 114, 2.0f }, Case { 84, 1.0f } }) {
        GEventRecord down = strennic_test::Down(292, c.y + 10);
        GEventRecord up = strennic_test::Up(292, c.y + 10);
        shell.Event(&down);
        shell.Event(&up);
        float mode = 0.0f;
        shell.CtrlGetValue(CBitcrusherShell::kClipMode, mode);
        EXPECT_FLOAT_EQ(mode, c.mode) << "the button at " << c.y;
    }
    shell.CtrlSetValue(CBitcrusherShell::kDrive, 50.0f);
    shell.CtrlSetValue(CBitcrusherShell::kClipLevel, -10.0f);
    shell.CtrlSetValue(CBitcrusherShell::kResolution, 24.0f);
    shell.CtrlSetValue(CBitcrusherShell::kDownsampling, 1.0f);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    // Clip at 0.316 under 50 dB of drive: the sine is all but square.
    const long top = static_cast<long>(std::pow(10.0f, -0.5f) * -55.0f + 0.5f);
    // -10 dB is 10^(-10/20) = 0.316, and 0.316 × -55 + 0.5 = -16.89 is cut towards zero to -16.
    // The opposite half gives 17.39 + 0.5 = 17.89, cut to 17, hence -top + 1 and not -top.
    EXPECT_EQ(shell.GraphPoints()[3 + 20], top);
    EXPECT_EQ(shell.GraphPoints()[3 + 100], -top + 1);
    EXPECT_EQ(shell.GetKernel()->Record(0)->counter, 10) << "the editor's graph has its own kernel";
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "bitcrusher-square");
    shell.CloseEditor();
}
