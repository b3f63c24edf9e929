// The Tape Delay's shell: its updates and editor, and the shell through the
// shared effect suite (its kernel's tests are TapeDelayKernelTests').
#include "Harnix/Delay/Tests/DelayTestSupport.h"
#include "Harnix/Tests/EffectSuite.h"

#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/MainThread.h"
#include "Harnix/Delay/Shells/CTapeDelayShell.h"
#include "Strennic/Controls/GControl.h"

#include <cstdio>

// Puts the tape delay shell through the shared effect suite, then checks what it does when
// controls change: when coefficients are recomputed, how the two cuts hold each other, what the
// displays read and which controls post a notification. Recomputing is seen only after a Run, and
// notifications only after a pump, so both come before the checks.
INSTANTIATE_TEST_SUITE_P(TapeDelay, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "TapeDelay",
        .description = &CTapeDelayShell::Description(),
        .create = [] { return std::make_unique<CTapeDelayShell>(); },
        .editor = &CTapeDelayShell::Editor(),
        .probes = { { 7, 0, "ms" }, { 7, 1, "BPM" }, { 16, 1, "ON" }, { 4, 99, "99" }, { 2, 20, "200" } },
    }),
    EffectSuiteName);

TEST(TapeDelayEffect, RecomputesOnChangeCouplesTheCutsAndShowsTheDelay)
{
    EffectRunner runner(std::make_unique<CTapeDelayShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CTapeDelayShell&>(runner.Effect());
    runner.Run(64);
    const long updates = shell.CoefficientUpdates();
    shell.ControllerChanged();
    runner.Run(64);
    // A change notice without a changed value must not cost a recomputation.
    EXPECT_EQ(shell.CoefficientUpdates(), updates);
    shell.CtrlSetValue(CTapeDelayShell::kBpm, 90.0f);
    runner.Run(64);
    EXPECT_EQ(shell.CoefficientUpdates(), updates + 1) << "the tempo is compared too";
    EXPECT_EQ(shell.GetKernel()->GetTempo(), shell.GetBPM());
    EXPECT_EQ(shell.GetNumQuarnelControls(), 11);
    EXPECT_FALSE(shell.SupportsIOConfig(1, 2));
    EXPECT_FALSE(shell.SupportsIOConfig(2, 1));

    // Low Cut pushed above High Cut drags High Cut along.
    shell.CtrlSetValue(CTapeDelayShell::kHighCut, 1000.0f);
    // High Cut is set first, so that Low Cut at 8000 passes its 1000 and has something to push.
    shell.CtrlSetValue(CTapeDelayShell::kLowCut, 8000.0f);
    float high = 0.0f, low = 0.0f;
    shell.GetController(CTapeDelayShell::kHighCut)->GetValue(high);
    shell.GetController(CTapeDelayShell::kLowCut)->GetValue(low);
    EXPECT_GE(high, low);

    ASSERT_EQ(shell.OpenEditor(nullptr, 0), 1);
    shell.OnIdleTime();
    GControl* delay = shell.GetControl(CTapeDelayShell::kSlotDelayDisplay);
    GControl* tempo = shell.GetControl(CTapeDelayShell::kSlotTempoDisplay);
    ASSERT_NE(delay, nullptr);
    ASSERT_NE(tempo, nullptr);
    float bpm = shell.GetBPM();
    char expected[32];
    std::snprintf(expected, sizeof expected, "%3.1fBPM", double(bpm));
    EXPECT_STREQ(tempo->GetControlValueText(0), expected);
    // The tempo is read back from the shell, not assumed. At 90 BPM the figure would be 240000 /
    // 360 = 666.7, shown as " 667ms".
    std::snprintf(expected, sizeof expected, "%4.0fms", double(50.0f * 4800.0f / (bpm * 4.0f)));
    EXPECT_STREQ(delay->GetControlValueText(0), expected) << "Note 4 and Groove 50: one beat";
    // OnSync writes the same figure with a space before "ms", which is how the check tells its
    // text from the earlier one.
    shell.OnSync(CTapeDelayShell::kGroove, 0);
    std::snprintf(expected, sizeof expected, "%4.0f ms", double(50.0f * 4800.0f / (bpm * 4.0f)));
    EXPECT_STREQ(delay->GetControlValueText(0), expected);
    shell.CloseEditor();
}

TEST(TapeDelayEffect, OnlyTheCutsPostTheMovedNotification)
{
    int moved = 0;
    foundation::ObserverToken token = foundation::DistributedNotificationCenter::defaultCenter().addObserver(
        VORNUserMovedControlNotification, nullptr, [&moved](const foundation::Notification&) { ++moved; });
    auto pump = [] { foundation::MainThread::pumped().pump(); };
    // Delivers whatever was already queued, so that the count starts from 0 with nothing pending.
    pump();
    moved = 0;
    CTapeDelayShell shell;
    for (long control = 1; control <= 16; ++control) {
        shell.ControlChange(control);
        pump();
        // The count runs on through the loop: 0 up to control 4, 1 after control 5, 2 from control
        // 6 on. Only 5 and 6 may therefore post, once each.
        EXPECT_EQ(moved, control >= 5 ? std::min(control - 4, 2l) : 0) << "control " << control;
    }
}
