/*
 * Checks what recalling a factory preset does to a shell's controllers. With 0 the recall sets
 * them all, with a controller's number just that one, and a controller without a preset value goes
 * back to its own. ValueOf reads the result back through the shell.
 */
#include "Harnix/Controllers/CCTRLMenu.h"
#include "Harnix/PlugIn/CFXPreset.h"
#include "Harnix/Tests/RecordingShell.h"

#include <gtest/gtest.h>

namespace {
float ValueOf(CPROCFXPlugIn& plugIn, long number)
{
    float value = 0.0f;
    plugIn.CtrlGetValue(number, value);
    return value;
}
} // namespace

TEST(FactoryPreset, RecallSetsEveryControllerOrJustOne)
{
    RecordingShell plugIn(2);
    ASSERT_EQ(plugIn.Setup(), 0);
    plugIn.RegisterPreset(new CFXPreset("Default", "Def", 3, 0.0, -6.0, 2.0));
    EXPECT_EQ(plugIn.RecallPreset(0), 1);
    EXPECT_EQ(ValueOf(plugIn, 1), -6.0f);
    EXPECT_EQ(ValueOf(plugIn, 2), 2.0f);
    // Levels run from -12 to 12 dB in 24 steps, so -6 dB is position -6 + 12 = 6.
    EXPECT_EQ(plugIn.GetPresetFaderPos(1), 6);

    plugIn.CtrlSetValue(1, 1.0f);
    plugIn.CtrlSetValue(2, 1.0f);
    plugIn.RecallPreset(2);
    EXPECT_EQ(ValueOf(plugIn, 1), 1.0f);
    EXPECT_EQ(ValueOf(plugIn, 2), 2.0f);
    EXPECT_EQ(plugIn.RecallPreset(7), 0);

    // The registered preset shows up neither in this count nor in the names.
    EXPECT_EQ(plugIn.GetNumPresets(), 0);
    EXPECT_STREQ(plugIn.GetPresetName(0), "");
    EXPECT_STREQ(plugIn.GetPresetShortName(0), "");
}

TEST(FactoryPreset, WithoutAPresetControllersReturnToTheirOwnValues)
{
    RecordingShell plugIn(2);
    ASSERT_EQ(plugIn.Setup(), 0);
    auto* menu = new CCTRLMenu("Mode", "Md", "", 3, &plugIn, 0);
    menu->SetSelectionName(0, "A", nullptr);
    menu->SetSelectionName(1, "B", nullptr);
    plugIn.NewController(menu, false);
    plugIn.CtrlSetFaderPosition(1, 20, 1);
    // The menu is controller 3 because OnSetup made 1 and 2 before it.
    plugIn.CtrlSetFaderPosition(3, 1, 1);
    plugIn.RecallPreset(0);
    EXPECT_EQ(ValueOf(plugIn, 1), -12.0f);
    EXPECT_EQ(plugIn.CtrlGetFaderPosition(3), 0);
}

TEST(FactoryPreset, AShortPresetLeavesTheRestAtTheirOwnValues)
{
    RecordingShell plugIn(3);
    ASSERT_EQ(plugIn.Setup(), 0);
    plugIn.CtrlSetFaderPosition(3, 20, 1);
    // Two values cover index 0 and controller 1, so controller 3 must leave position 20 (8 dB) for
    // its own -12 dB.
    plugIn.RegisterPreset(new CFXPreset("Short", "", 2, 0.0, 3.0));
    plugIn.RecallPreset(0);
    EXPECT_EQ(ValueOf(plugIn, 1), 3.0f);
    EXPECT_EQ(ValueOf(plugIn, 3), -12.0f);
}
