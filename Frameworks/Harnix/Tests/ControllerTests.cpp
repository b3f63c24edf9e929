/*
 * Checks how a controller stores a position, tells its plug-in about it and turns values into
 * text. A recording shell stands in for the plug-in and keeps the change count, the reported
 * indices and the mute request, which the tests read after each move. Most cases use a controller
 * whose value equals its position, so expected numbers can be read off directly; the text tests
 * add linear ones with a real range.
 */
#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Controllers/CCTRLLinear.h"
#include "Harnix/Tests/RecordingShell.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// The base class maps position p to the value p, which keeps these tests about the protocol.
struct PlainController : CCTRLController {
    PlainController(CPROCPlugIn* owner, long range = 100, long last = 0, const char* format = "%f")
        : CCTRLController("Plain", "Pl", "ms", range, owner, false, format, last)
    {
    }
    std::string Text(float v)
    {
        char text[kTextSize];
        MakeValueString(text, v);
        return text;
    }
};
} // namespace

TEST(Controller, PositionIsClampedAndNotifiesByMode)
{
    RecordingShell plugIn(0);
    PlainController c(&plugIn);
    EXPECT_EQ(c.GetFaderPosition(), 0);
    long changes = plugIn.GetChangeCount();
    // The second argument is the mode: 0 stores silently, 1 notifies if the position changed, 2
    // notifies even if it did not. The expected count is raised in step with each notification.
    c.SetFaderPosition(0, 1);
    EXPECT_EQ(plugIn.GetChangeCount(), ++changes) << "-1 to 0 is a change";
    c.SetFaderPosition(0, 1);
    EXPECT_EQ(plugIn.GetChangeCount(), changes);
    c.SetFaderPosition(0, 2);
    EXPECT_EQ(plugIn.GetChangeCount(), ++changes);
    c.SetFaderPosition(40, 0);
    EXPECT_EQ(plugIn.GetChangeCount(), changes);
    EXPECT_EQ(c.GetFaderPosition(), 40);
    c.SetFaderPosition(150, 0x4000);
    EXPECT_EQ(c.GetFaderPosition(), 100);
    EXPECT_EQ(plugIn.GetChangeCount(), ++changes);
    c.SetFaderPosition(-5, 0);
    EXPECT_EQ(c.GetFaderPosition(), 0);
    // Without an index the controller only counts the change.
    EXPECT_TRUE(plugIn.controlChanges.empty());
}

TEST(Controller, IndexedControllerReportsItsChange)
{
    RecordingShell plugIn(0);
    PlainController c(&plugIn);
    c.SetIndex(4);
    c.SetFaderPosition(10, 1);
    EXPECT_EQ(plugIn.controlChanges, std::vector<long> { 4 });
    // From here a change asks for a mute and leaves its index to be remembered, so the list of
    // reported changes keeps its single entry.
    c.SetMuteRequired();
    c.SetFaderPosition(11, 1);
    EXPECT_EQ(plugIn.GetMuteRequest(), 1);
    EXPECT_EQ(plugIn.GetRememberedIndex(), 4);
    EXPECT_EQ(plugIn.controlChanges.size(), 1u);
}

TEST(Controller, RefusesValuesThatAreNotNumbers)
{
    RecordingShell plugIn(0);
    PlainController c(&plugIn);
    c.SetFaderPosition(7, 0);
    EXPECT_EQ(c.SetValue(std::numeric_limits<float>::infinity(), 1), 0);
    EXPECT_EQ(c.SetValue(std::numeric_limits<float>::quiet_NaN(), 1), 0);
    EXPECT_EQ(c.SetValueString("nan", 1), 0);
    // Finite but far outside the range: it is refused and not clamped, unlike a position of 150.
    EXPECT_EQ(c.SetValue(1.0e30f, 1), 0);
    EXPECT_EQ(c.GetFaderPosition(), 7);
    // The fraction is cut off, not rounded: 42.9 gives position 42.
    EXPECT_EQ(c.SetValueString("42.9", 1), 1);
    EXPECT_EQ(c.GetFaderPosition(), 42);
}

TEST(Controller, LinkedPartnerIsPushedAlong)
{
    RecordingShell plugIn(0);
    PlainController low(&plugIn);
    PlainController high(&plugIn);
    low.SetFaderPosition(10, 0);
    high.SetFaderPosition(50, 0);
    // The flag tells the side of the partner: 0 for one that must not be lower, 1 for one that
    // must not be higher. Low at 70 lifts high from 50 to 70, and high at 5 pulls low from 20 down
    // to 5.
    low.SetPartner(&high, 0);
    high.SetPartner(&low, 1);
    low.SetFaderPosition(70, 1);
    EXPECT_EQ(high.GetFaderPosition(), 70);
    low.SetFaderPosition(20, 1);
    EXPECT_EQ(high.GetFaderPosition(), 70);
    high.SetFaderPosition(5, 1);
    EXPECT_EQ(low.GetFaderPosition(), 5);
}

TEST(Controller, RoundValueKeepsSignificantDigits)
{
    struct Case {
        long last;
        float in, out;
    };
    // A positive count keeps that many significant digits, so 3 turns 0.012345 into 0.0123, and 0
    // leaves the value alone.
    const Case cases[] = {
        { 3, 12345.0f, 12300.0f },
        { 3, 0.012345f, 0.0123f },
        { -2, 12345.0f, 12300.0f },
        { 2, 0.0f, 0.0f },
        { 2, 1234.0f, 1200.0f },
        { 2, -0.456f, -0.46f },
        { 0, 1.23456f, 1.23456f },
    };
    RecordingShell plugIn(0);
    for (const Case& c : cases) {
        PlainController controller(&plugIn, 100, c.last);
        EXPECT_FLOAT_EQ(controller.RoundValue(c.in), c.out) << "L " << c.last << ", " << c.in;
    }
}

TEST(Controller, ValueTextsFollowTheFormat)
{
    RecordingShell plugIn(0);
    PlainController digits(&plugIn, 100, 0, "#3.1");
    EXPECT_EQ(digits.Text(2.345f), "2.3");
    EXPECT_EQ(digits.Text(45.67f), "45.7");
    EXPECT_EQ(digits.Text(123.4f), "123");
    EXPECT_EQ(digits.Text(0.5f), "0.5");

    PlainController special(&plugIn);
    special.SetSpecialString("Off", 0.0f);
    char unit[8];
    EXPECT_EQ(special.Text(0.0f), "Off");
    // The special text stands without a unit, but just for the next query; the second one gives
    // "ms" again, so the order of these calls matters.
    special.GetUnitString(unit, sizeof unit);
    EXPECT_STREQ(unit, "");
    special.GetUnitString(unit, sizeof unit);
    EXPECT_STREQ(unit, "ms");
}

TEST(Controller, AdjustedTextsKeepTheDecimalsTheRangeNeeds)
{
    RecordingShell plugIn(0);
    // 12 dB over 24 steps is 0.5 dB a step, which needs one decimal.
    CCTRLLinear signedHalves("Gain", "G", "dB", -6.0f, 6.0f, 24, &plugIn, true, "%f", 0);
    char out[16];
    signedHalves.AdjustValueString("3.000000", out, sizeof out);
    EXPECT_STREQ(out, "+3.0");
    signedHalves.AdjustValueString("0.000000", out, sizeof out);
    EXPECT_STREQ(out, "0.0");
    // Five bytes are exactly enough for "-5.5" and its terminator.
    signedHalves.AdjustValueString("-5.500000", out, 5);
    EXPECT_STREQ(out, "-5.5");

    // A range without negative values drops the plus sign.
    CCTRLLinear positive("Mix", "M", "%", 0.0f, 100.0f, 100, &plugIn, true, "%f", 0);
    positive.AdjustValueString("50.000000", out, sizeof out);
    EXPECT_STREQ(out, "50");
}

TEST(Controller, DirtyCountStaysWithinItsBounds)
{
    RecordingShell plugIn(0);
    PlainController c(&plugIn);
    c.SetDirty(false);
    EXPECT_EQ(c.GetDirtyCount(), 0);
    for (int i = 0; i < 6; ++i)
        c.SetDirty(true);
    // Six calls stop at the upper bound of 5, as clearing at 0 stopped at the lower.
    EXPECT_EQ(c.GetDirtyCount(), 5);
    EXPECT_EQ(plugIn.GetEditorSyncPending(), 1);
}

TEST(Controller, RandomMovesStayInRange)
{
    RecordingShell plugIn(0);
    PlainController c(&plugIn, 10);
    for (int i = 0; i < 50; ++i) {
        c.Randomize();
        EXPECT_GE(c.GetFaderPosition(), 0);
        // Randomize stays below the top position 10, while Deviate may reach it.
        EXPECT_LT(c.GetFaderPosition(), 10);
        c.Deviate(100, 1);
        EXPECT_GE(c.GetFaderPosition(), 0);
        EXPECT_LE(c.GetFaderPosition(), 10);
    }
}
