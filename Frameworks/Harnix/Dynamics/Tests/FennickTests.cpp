// The adaptive peak limiter's shell: the scale of its editor's bars and the
// editor's levels, readouts and clip lights while a signal plays.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/Shells/CFennickShell.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Controls/GLevelMeter.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

using namespace dynamicstest;

TEST(FennickShell, EditorBarScaleFromDecibels)
{
    EXPECT_EQ(CFennickShell::DBtoPixel(-70.0f), 210.0f);
    EXPECT_FLOAT_EQ(CFennickShell::DBtoPixel(-50.0f), 193.0f);
    EXPECT_FLOAT_EQ(CFennickShell::DBtoPixel(-20.0f), 113.0f);
    EXPECT_FLOAT_EQ(CFennickShell::DBtoPixel(-6.0f), 48.998f);
    EXPECT_FLOAT_EQ(CFennickShell::DBtoPixel(-1.0f), 11.667f);
    EXPECT_EQ(CFennickShell::DBtoPixel(0.0f), 1.0f);
}

TEST(FennickShell, EditorShowsLevelsReadoutsAndClipLightsWhileASignalPlays)
{
    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CFennickShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CFennickShell&>(runner.Effect());
    EXPECT_EQ(shell.GetProcessDelay(), 4410);
    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    shell.CtrlSetValue(CFennickShell::kInput, 6.0f);
    runner.Input(0) = Sine(8192, 440.0f, 0.9f);
    runner.Input(1) = Sine(8192, 440.0f, 0.3f);
    for (int block = 0; block < 4; ++block)
        runner.Run(4096);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    EXPECT_EQ(shell.GetControl(CFennickShell::kSlotInputClipLeft)->GetControlPos(), 1);
    EXPECT_EQ(shell.GetControl(CFennickShell::kSlotInputClipRight)->GetControlPos(), 0);
    EXPECT_STREQ(shell.GetControl(CFennickShell::kSlotInputReadout)->GetControlValueText(), "5.1 dB");
    EXPECT_LT(shell.GetBar(0)->GetValue(), shell.GetBar(1)->GetValue());
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "fennick-playing");

    // A click on the input readout starts its hold afresh; the output readout keeps its value.
    GEventRecord down = strennic_test::Down(11 + 24, 34 + 6), up = strennic_test::Up(11 + 24, 34 + 6);
    shell.Event(&down);
    shell.Event(&up);
    EXPECT_STREQ(shell.GetControl(CFennickShell::kSlotInputReadout)->GetControlValueText(), "");
    EXPECT_EQ(shell.InputReadout(), CFennickShell::kNoReadout);
    EXPECT_NE(shell.OutputReadout(), CFennickShell::kNoReadout);
    // The next tick shows the current peak again.
    shell.Event(&idle);
    EXPECT_NE(shell.InputReadout(), CFennickShell::kNoReadout);
    // So does a click on the output readout, for the output.
    down = strennic_test::Down(156 + 24, 34 + 6);
    up = strennic_test::Up(156 + 24, 34 + 6);
    shell.Event(&down);
    shell.Event(&up);
    EXPECT_STREQ(shell.GetControl(CFennickShell::kSlotOutputReadout)->GetControlValueText(), "");
    EXPECT_EQ(shell.OutputReadout(), CFennickShell::kNoReadout);
    shell.CloseEditor();
}
