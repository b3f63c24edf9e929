// The limiter's shell: its latency and gain-reduction bar (its kernel's tests
// are LimiterKernelTests').
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/Dynamics/Shells/CLimiterShell.h"
#include "Strennic/Controls/GLevelMeter.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <gtest/gtest.h>

#include <limits>

using namespace dynamicstest;

// Delay and meter are both checked through the shell: a controller change shows in the delay once
// a block has run, and the bar is read after idle events.
TEST(LimiterShell, ReportsItsLookaheadAndShowsTheReduction)
{
    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CLimiterShell>(), 2);
    EXPECT_EQ(runner.Effect().GetProcessDelay(), 0) << "no latency before the first controller change";
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CLimiterShell&>(runner.Effect());
    runner.Run(64);
    EXPECT_EQ(shell.GetProcessDelay(), 88) << "the preset's 2 ms, from the first block on";
    struct Case {
        float lookahead, rate;
        long delay;
    };
    // The delay is whole frames with the fraction dropped: 5 ms at 44100 Hz is 220.5 frames and
    // reports 220.
    for (const Case& c : { Case { 10.0f, 44100.0f, 441 }, Case { 5.0f, 44100.0f, 220 }, Case { 0.0f, 44100.0f, 0 },
             Case { 10.0f, 192000.0f, 1920 } }) {
        shell.CtrlSetValue(CLimiterShell::kLookahead, c.lookahead);
        runner.ChangeRate(c.rate);
        runner.Run(64);
        EXPECT_EQ(shell.GetProcessDelay(), c.delay) << c.lookahead << " ms at " << c.rate;
    }
    runner.ChangeRate(kRate);
    shell.CtrlSetValue(CLimiterShell::kLookahead, 2.0f);
    // The hard knee gives the bar's expected value: 4.0 settles at a gain of 1/4, where the soft
    // knee would reach about 0.234.
    shell.CtrlSetValue(CLimiterShell::kSoftknee, 0.0f);

    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    ASSERT_NE(shell.GetMeter(), nullptr);
    GEventRecord idle = strennic_test::Idle();
    // Quiet: no reduction, 245 - 0; a level 12 dB over the ceiling: 245 - the bar of -12 dB.
    runner.RunSignal(Constant(8192, 0.25f), 512);
    // This first read ends a hold that still contains the gain's rise from 0 after set-up; the
    // next covers only the settled block.
    shell.Event(&idle);
    runner.RunSignal(Constant(512, 0.25f), 512);
    shell.Event(&idle);
    EXPECT_EQ(shell.GetMeter()->GetValue(), 245);
    runner.RunSignal(Constant(8192, 4.0f), 512);
    shell.Event(&idle);
    runner.RunSignal(Constant(512, 4.0f), 512);
    shell.Event(&idle);
    // A gain of 0.25 is -12.04 dB, 120 pixels after rounding, so the bar stands near 125.
    EXPECT_NEAR(shell.GetMeter()->GetValue(), 245 - std::lround(2.0 * (12.04 * 3.0 + 24.0)), 1);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "limiter-reducing");
    // The window is declared after the runner and destroyed before it, so the editor closes while
    // both exist.
    shell.CloseEditor();
}
