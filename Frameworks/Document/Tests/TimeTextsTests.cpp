/*
 * Checks the conversions between song positions and the texts that show them, in both directions.
 * Bar-and-beat cases sit in tables that a loop runs through, with exact comparison for formatting
 * and a small tolerance for parsing. Time-code cases are single calls that cover several frame
 * rates, drop-frame text and text that does not parse.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Document/TimeTexts.h"
#include "Zeltrix/CTimeCode.h"

using zeltrix::CTimeCode;

TEST(TimeTexts, FormatsBarBeatInSeveralTimeSignatures)
{
    const struct {
        double beats;
        unsigned top;
        double multiplier;
        int precision;
        const char* expected;
    } cases[] = {
        { 0.0, 4, 1.0, 1, "1.1.0" },
        { 5.5, 4, 1.0, 1, "2.2.5" },
        { 5.5, 4, 1.0, 2, "2.2.50" },
        { 5.5, 4, 1.0, 0, "2.2.0" },
        { 5.5, 4, 1.0, 3, "2.2.500" },
        { 3.25, 6, 2.0, 1, "2.1.5" },
        { 3.25, 6, 2.0, 5, "2.1.50000" },
        { -0.5, 4, 1.0, 1, "0.0.5" },
        { 4.5, 3, 0.5, 1, "1.3.2" }, // 3/2: a display beat is two quarter notes
        // A time signature of 0 counts as 1 rather than dividing by zero.
        { 2.5, 0, 0.0, 1, "3.1.5" },
        // Positions and precisions beyond the 32-bit fields saturate.
        { 1e300, 4, 1.0, 1, "2147483647.1.0" },
        { 1.5, 4, 1.0, 40, "1.2.500000000" },
        { 1.5, 4, 1.0, -3, "1.2.0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(TimeTexts::beatsToString(c.beats, c.top, c.multiplier, c.precision), c.expected);
    }
    // Not-a-number gives zeros in all three fields; the call also leaves out the precision and so
    // covers its default.
    EXPECT_EQ(TimeTexts::beatsToString(std::numeric_limits<double>::quiet_NaN(), 4, 1.0), "0.0.0");
}

// Parsing runs the same sum backwards: "2.1.5" at 6 to the bar is 6 + 0 + 0.5 = 6.5 display beats,
// and dividing by 2.0 gives 3.25. A beat beyond the bar simply counts on, so "1.8" is 7 beats.
// Signs, other separators and digit groups after the third have no effect.
TEST(TimeTexts, ParsesAndValidatesBarBeat)
{
    const struct {
        const char* text;
        unsigned top;
        double multiplier;
        double expected;
    } cases[] = {
        { "2.2.5", 4, 1.0, 5.5 },
        { "3", 4, 1.0, 8.0 },
        { "1.5", 4, 1.0, 4.0 },
        { "1.8", 4, 1.0, 7.0 },
        { "1.0", 4, 1.0, 0.0 },
        { "2 2 05", 4, 1.0, 5.05 },
        { "", 4, 1.0, 0.0 },
        { "-2:2:50 and more 7", 4, 1.0, 5.5 },
        { "2.1.5", 6, 2.0, 3.25 },
        { "1.1.25", 4, 0.5, 0.5 },
        { "2.1", 0, 0.0, 1.0 },
        // Digit groups too long for any field saturate instead of overflowing.
        { "99999999999999999999.1", 1, 1.0, 2147483646.0 },
        { "1.1.500000000000000000000000000001", 4, 1.0, 0.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(TimeTexts::stringToBeats(c.text, c.top, c.multiplier), c.expected, 1e-12);
    }
    // Validity is stricter than parsing: an empty text reads as 0.0 above, yet it is not valid,
    // and neither is a bar number of zero.
    for (const char* text : { "0.1.1", "", "abc", "000" })
        EXPECT_FALSE(TimeTexts::isValidBeatsString(text)) << text;
    for (const char* text : { "1.0.0", "7", " 3.x" })
        EXPECT_TRUE(TimeTexts::isValidBeatsString(text)) << text;
}

TEST(TimeTexts, TimeCodeTextsAtMovieRates)
{
    EXPECT_EQ(TimeTexts::secondsToString(1.5, CTimeCode::k_rate_DECIMAL, false), "00:00:01.500");
    // At 25 frames a second 1.5 seconds is 37.5 frames; the half frame is dropped, which leaves 12
    // frames after the full second.
    EXPECT_EQ(TimeTexts::secondsToString(1.5, CTimeCode::k_rate_25, false), "00:00:01:12");
    EXPECT_EQ(TimeTexts::secondsToString(1.5, CTimeCode::k_rate_24, false), "00:00:01:12");
    EXPECT_EQ(TimeTexts::secondsToString(61.0, CTimeCode::k_rate_30, false), "00:01:01:00");

    EXPECT_DOUBLE_EQ(TimeTexts::stringToSeconds("00:00:01:12", CTimeCode::k_rate_25, false), 37.0 / 25.0);
    EXPECT_DOUBLE_EQ(TimeTexts::stringToSeconds("00:00:01.500", CTimeCode::k_rate_DECIMAL, false), 1.5);
    EXPECT_TRUE(TimeTexts::isValidSecondsString("00:00:01:12", CTimeCode::k_rate_25, false));
    // Drop-frame text at 29.97: a round trip through the text keeps the frame.
    const std::string dropped = TimeTexts::secondsToString(600.0, CTimeCode::k_rate_29_97, true);
    EXPECT_NE(dropped.find(';'), std::string::npos) << dropped;
    // The text holds whole frames, so the way back may miss by up to one frame.
    EXPECT_NEAR(TimeTexts::stringToSeconds(dropped, CTimeCode::k_rate_29_97, true), 600.0, 1.0 / 29.97);

    // Text that does not parse, or an unknown rate, reads as the song start.
    EXPECT_FALSE(TimeTexts::isValidSecondsString("12:xx", CTimeCode::k_rate_25, false));
    EXPECT_EQ(TimeTexts::stringToSeconds("12:xx", CTimeCode::k_rate_25, false), 0.0);
    EXPECT_EQ(TimeTexts::stringToSeconds("00:00:01:00", 0.0, false), 0.0);
}
