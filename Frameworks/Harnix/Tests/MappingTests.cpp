/*
 * Checks how controllers convert between fader positions, values and display text. The helpers
 * Value, Position, Text and Unit wrap the controller calls, and the first two also expect the
 * conversion to report success. The tests compare hand-computed points, go from position to value
 * and back, and try input outside the range. The menu and unit tests also move the fader, because
 * their results depend on its current position.
 */
#include "Harnix/Controllers/CCTRL2Linear.h"
#include "Harnix/Controllers/CCTRLLinear.h"
#include "Harnix/Controllers/CCTRLLog.h"
#include "Harnix/Controllers/CCTRLMenu.h"
#include "Harnix/Controllers/CCTRLPoly.h"
#include "Harnix/Controllers/CCTRLPoly2.h"
#include "Harnix/Controllers/CCTRLShape.h"
#include "Harnix/Controllers/CCTRLSyncLfo.h"
#include "Harnix/Tests/RecordingShell.h"

#include <gtest/gtest.h>

#include <string>

namespace {
float Value(CCTRLController& c, long position)
{
    float v = 0.0f;
    EXPECT_EQ(c.MapFaderPosToValue(position, v), 1);
    return v;
}
long Position(CCTRLController& c, float value)
{
    // Starts at -1, which is no valid position, so a conversion that writes nothing shows up in
    // the comparison.
    long p = -1;
    EXPECT_EQ(c.MapValueToFaderPos(value, p), 1);
    return p;
}
std::string Text(CCTRLController& c, long position)
{
    char text[64];
    c.GetValueString(text, sizeof text, position);
    return text;
}
std::string Unit(CCTRLController& c)
{
    char text[16];
    c.GetUnitString(text, sizeof text);
    return text;
}

// Each test gets its own shell, and it outlives the controllers, which are locals of the test and
// are given its address.
class Mapping : public testing::Test {
protected:
    RecordingShell plugIn { 0 };
};
} // namespace

TEST_F(Mapping, LinearWholeNumberStepsAreIntegers)
{
    // 24 steps over 24 dB make whole decibels: position 5 is -12 + 5 = -7. Positive values are
    // shown with a plus sign, and a position past the last one gives an empty text.
    CCTRLLinear whole("Gain", "G", "dB", -12.0f, 12.0f, 24, &plugIn, true, "%f", 0);
    EXPECT_TRUE(whole.IsInteger());
    EXPECT_EQ(Value(whole, 5), -7.0f);
    EXPECT_EQ(Text(whole, 5), "-7");
    EXPECT_EQ(Text(whole, 19), "+7");
    EXPECT_EQ(Text(whole, 25), "");

    // Twice the steps over the same range give half decibels, so the text needs one decimal.
    CCTRLLinear halves("Gain", "G", "dB", -12.0f, 12.0f, 48, &plugIn, false, "%f", 0);
    EXPECT_FALSE(halves.IsInteger());
    EXPECT_EQ(Value(halves, 1), -11.5f);
    EXPECT_EQ(Text(halves, 1), "-11.5");

    // A range without steps leaves nothing to divide by. It is marked with its own flag and gives
    // its one value, 0, even for position 3.
    CCTRLLinear empty("None", "N", "", 0.0f, 0.0f, 0, &plugIn, false, "%f", 0);
    EXPECT_EQ(empty.GetFlags() & CCTRLController::kFlagEmptyLinear, CCTRLController::kFlagEmptyLinear);
    EXPECT_EQ(Value(empty, 3), 0.0f);
}

TEST_F(Mapping, LinearFallingRangeMapsOutsideValuesToItsEnds)
{
    // The range runs downwards, so a value above 10 belongs to position 0 and one below 0 to
    // position 10. The value 4 lies six steps from the start.
    CCTRLLinear falling("Fall", "F", "", 10.0f, 0.0f, 10, &plugIn, false, "%f", 0);
    EXPECT_EQ(Position(falling, 20.0f), 0);
    EXPECT_EQ(Position(falling, -5.0f), 10);
    EXPECT_EQ(Position(falling, 4.0f), 6);
    EXPECT_EQ(Value(falling, 6), 4.0f);
}

TEST_F(Mapping, TwoLinearSegmentsMeetAtTheBreak)
{
    // Positions 0 to 50 cover 0 to 1 and positions 50 to 100 cover 1 to 10. Position 75 is half
    // way along the second part: 1 + 9 / 2 = 5.5.
    CCTRL2Linear c("Time", "T", "s", 0.0f, 1.0f, 10.0f, 50, 100, &plugIn, false, "%f", 0);
    EXPECT_EQ(Value(c, 50), 1.0f);
    EXPECT_EQ(Value(c, 75), 5.5f);
    EXPECT_EQ(Value(c, 25), 0.5f);
    EXPECT_EQ(Position(c, -3.0f), 0);
    EXPECT_EQ(Position(c, 5.5f), 75);
    EXPECT_EQ(Position(c, 99.0f), 100);
    // Values of other positions need three decimals (0.02 per step below the break).
    EXPECT_EQ(Text(c, 75), "5.500");
}

TEST_F(Mapping, LogarithmicFrequencies)
{
    // 20 to 20000 Hz is three decades, so 300 steps give 100 to a decade: position 100 is 200 Hz
    // and position 200 is 2000 Hz.
    CCTRLLog c("Freq", "F", "Hz", 20.0f, 20000.0f, 300, &plugIn, false, "%f", 0);
    EXPECT_NEAR(Value(c, 100), 200.0f, 0.01f);
    EXPECT_EQ(Position(c, 2000.0f), 200);
    EXPECT_EQ(Position(c, 5.0f), 0);
    EXPECT_EQ(Position(c, 30000.0f), 300);
    EXPECT_EQ(Value(c, 300), 20000.0f);
    EXPECT_EQ(Text(c, 301), "");
}

TEST_F(Mapping, PolynomialCurveAndItsBisectedInverse)
{
    CCTRLPoly square("Ratio", "R", "", 0.0f, 100.0f, 2, 100, &plugIn, false, "%f", 0, 0.0f);
    // Half way along a square curve the value is 0.5 * 0.5 * 100 = 25.
    EXPECT_EQ(Value(square, 50), 25.0f);
    EXPECT_EQ(Position(square, 25.0f), 50);
    EXPECT_EQ(Position(square, -1.0f), 0);
    EXPECT_EQ(Position(square, 101.0f), 100);

    // With a blend of 0.5 the test states no values of the curve and asks only that a position
    // survives the way to its value and back.
    CCTRLPoly blended("Blend", "B", "", 0.0f, 100.0f, 3, 100, &plugIn, false, "%f", 0, 0.5f);
    for (long p : { 0l, 13l, 50l, 77l, 100l })
        EXPECT_EQ(Position(blended, Value(blended, p)), p) << p;
}

TEST_F(Mapping, BipolarCurveIsZeroAtTheCentre)
{
    CCTRLPoly2 c("Pan", "P", "%", 1.0f, 100.0f, 2.0f, 100, &plugIn, false, "%f", 0);
    EXPECT_EQ(Value(c, 50), 0.0f);
    EXPECT_EQ(Text(c, 50), "0.0");
    EXPECT_GT(Value(c, 80), 0.0f);
    EXPECT_LT(Value(c, 20), 0.0f);
    EXPECT_EQ(Value(c, 80), -Value(c, 20));
    EXPECT_EQ(Position(c, 0.0f), 50);
    // The way back may miss by one step on this curve, unlike the zero at the centre, which has to
    // be hit exactly.
    EXPECT_NEAR(Position(c, Value(c, 80)), 80, 1);
    EXPECT_EQ(Position(c, 500.0f), Position(c, 100.0f)) << "beyond the range takes the nearest end";

    CCTRLPoly2 reversed("Rev", "R", "dB", 1.0f, 100.0f, 2.0f, 100, true, true, &plugIn, false, "%f", 0);
    EXPECT_EQ(Text(reversed, 50), "OFF");
    // The unit has no position argument and follows the fader, so it has to be moved first. At the
    // centre the text is "OFF" and the unit disappears.
    reversed.SetFaderPosition(50, 0);
    EXPECT_EQ(Unit(reversed), "");
    reversed.SetFaderPosition(70, 0);
    EXPECT_EQ(Unit(reversed), "dB");
}

TEST_F(Mapping, ShapeBendsAndInverts)
{
    CCTRLShape c("Shape", "S", "", 0.0f, 1.0f, 3.0f, 100, &plugIn, false, "%f", 0);
    EXPECT_EQ(Value(c, 0), 0.0f);
    EXPECT_EQ(Value(c, 100), 1.0f);
    EXPECT_GT(Value(c, 50), 0.5f);
    for (long p : { 10l, 50l, 90l })
        EXPECT_EQ(Position(c, Value(c, p)), p);
    // A shape of -5 gives a straight line, so position 3 of 10 maps to 3.
    CCTRLShape straight("Line", "L", "", 0.0f, 10.0f, -5.0f, 10, &plugIn, false, "%f", 0);
    EXPECT_FLOAT_EQ(Value(straight, 3), 3.0f);
}

TEST_F(Mapping, SyncRateHasNoteValuesDCAndFreeRates)
{
    CCTRLSyncLfo c("Rate", "R", "Hz", 0.1f, 10.0f, 50, &plugIn, "%.2f", 0, false);
    // Positions 0 to 34 are note values, 35 is DC and 36 to 84 are the 49 free rates.
    EXPECT_EQ(c.GetRange(), 84);
    // Note values are returned as negative numbers counted from DC: 10 - 35 = -25. That keeps them
    // apart from the free rates, which are positive.
    EXPECT_EQ(Value(c, 10), -25.0f);
    EXPECT_EQ(Text(c, 10), "4 bars");
    EXPECT_EQ(Text(c, 0), "32bars");
    EXPECT_EQ(Text(c, 34), "1/64t");
    EXPECT_EQ(Text(c, 35), "  DC  ");
    EXPECT_NEAR(Value(c, 84), 10.0f, 1e-4f);
    EXPECT_NEAR(Value(c, 36), 0.1f, 1e-6f);
    EXPECT_EQ(Position(c, -25.0f), 10);
    EXPECT_EQ(Position(c, 0.0f), 35);
    EXPECT_EQ(Position(c, 10.0f), 84);
    EXPECT_EQ(Position(c, 0.05f), 36) << "between DC and the slowest rate: the slowest rate";

    c.SetFaderPosition(35, 0);
    EXPECT_EQ(Unit(c), "");
    c.SetFaderPosition(60, 0);
    EXPECT_EQ(Unit(c), "Hz");
    // Six characters is the longest text allowed, as in "32bars" and the padded "  DC  ".
    for (long p = 0; p <= c.GetRange(); ++p)
        EXPECT_LE(Text(c, p).size(), 6u) << p;
}

TEST_F(Mapping, MenuSkipsDisabledEntries)
{
    auto menu = [this] {
        auto m = std::make_unique<CCTRLMenu>("Mode", "M", "", 4, &plugIn, 0);
        for (int i = 0; i < 4; ++i)
            m->SetSelectionName(i, "entry", nullptr);
        return m;
    };
    auto up = menu();
    up->EnableValue(2.0f, false);
    up->SetFaderPosition(1, 0);
    // Coming from 1 the move to the disabled 2 goes on upwards to 3. Coming from 3 the same
    // request, repeated below, goes on downwards to 1.
    up->SetFaderPosition(2, 1);
    EXPECT_EQ(up->GetFaderPosition(), 3);
    up->SetFaderPosition(2, 1);
    EXPECT_EQ(up->GetFaderPosition(), 1);
    up->SetFaderPosition(2, -1);
    EXPECT_EQ(up->GetFaderPosition(), 2) << "a negative mode does not skip";

    auto none = menu();
    for (int i = 0; i < 4; ++i)
        none->EnableValue(static_cast<float>(i), false);
    // With no enabled entry to skip to, the search has to end and the requested position stands.
    none->SetFaderPosition(2, 1);
    EXPECT_EQ(none->GetFaderPosition(), 2);
    EXPECT_EQ(none->EnableValue(9.0f, true), 0);
}

TEST_F(Mapping, MenuEntriesCarryNamesAndValues)
{
    CCTRLMenu m("Mode", "M", "", 4, &plugIn, 0x40);
    EXPECT_EQ(m.GetType(), 6);
    // The menu adds bit 0x01 to the flags it is given, so 0x40 reads back as 0x41.
    EXPECT_EQ(m.GetFlags(), 0x41u);
    m.SetSelectionName(0, "Soft", "S");
    m.SetSelectionName(1, "Hard", 7.5f);
    // There are four entries, so index 9 has to be ignored without harm to the others.
    m.SetSelectionName(9, "Ignored", nullptr);
    m.SetFaderPosition(2, 0);
    EXPECT_EQ(Text(m, 3), "(noname 3)");
    EXPECT_EQ(Text(m, 0), "Soft");
    EXPECT_EQ(Text(m, 4), "");
    EXPECT_STREQ(m.GetShortValueString(0), "S");
    // Entry 1 was named through the overload that takes a value, and so has no short name.
    EXPECT_EQ(m.GetShortValueString(1), nullptr);
    EXPECT_EQ(Value(m, 1), 7.5f);
    EXPECT_EQ(Value(m, -3), 0.0f);
    EXPECT_EQ(Position(m, 7.5f), 1);
    long p = 0;
    EXPECT_EQ(m.MapValueToFaderPos(2.0f, p), 0);
    // Entry 2 was never given a name or a value, so 2.0 matches nothing. The call returns 0 and
    // the fader stays where it was.
    EXPECT_EQ(m.SetValue(2.0f, 1), 0);
    EXPECT_EQ(m.GetFaderPosition(), 2);
}
