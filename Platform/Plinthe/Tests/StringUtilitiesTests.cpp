/*
 * Compares the text helpers with fixed expected strings, and checks that a Stopwatch gives no
 * negative time.
 */
#include "Plinthe/Support/Stopwatch.h"
#include "Plinthe/Support/StringUtilities.h"

#include <gtest/gtest.h>

// Digits at the very end are counted up and lose leading zeros, so 07 becomes 8, and the delimiter
// is then left alone. Without such digits the delimiter and 1 are appended, even if the text
// already ends in the delimiter.
TEST(StringUtilities, IncrementTrailingCount)
{
    struct Case {
        const char* text;
        const char* delim;
        const char* expected;
    } cases[] = {
        { "Take", " ", "Take 1" },
        { "Take 1", " ", "Take 2" },
        { "Take 9", " ", "Take 10" },
        { "Take 2 of 3", " ", "Take 2 of 4" },
        { "Take x", " ", "Take x 1" },
        { "Take-", "-", "Take--1" },
        { "Bass_07", "_", "Bass_8" },
        { "", " ", " 1" },
        { "Take", "", "Take1" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringUtilities::incrementTrailingCount(c.text, c.delim), c.expected) << c.text;
}

// Decimals are rounded and trailing zeros dropped, and a value that rounds to zero loses its minus
// sign. Sizes step by 1024: 1536 / 1024 is 1.5, and the largest 64-bit count rounds up to 16 times
// 2^60.
TEST(StringUtilities, NumbersAndSizes)
{
    EXPECT_EQ(StringUtilities::stringFromDouble(29.97, 2), "29.97");
    EXPECT_EQ(StringUtilities::stringFromDouble(25.0, 2), "25");
    EXPECT_EQ(StringUtilities::stringFromDouble(23.976, 2), "23.98");
    EXPECT_EQ(StringUtilities::stringFromDouble(-0.001, 2), "0");
    EXPECT_EQ(StringUtilities::stringFromDouble(1.5, 0), "2");
    EXPECT_EQ(StringUtilities::fileSizeStringForBytes(0), "0 bytes");
    EXPECT_EQ(StringUtilities::fileSizeStringForBytes(1), "1 byte");
    EXPECT_EQ(StringUtilities::fileSizeStringForBytes(1536), "1.5 KB");
    EXPECT_EQ(StringUtilities::fileSizeStringForBytes(7 * 1024 * 1024), "7 MB");
    EXPECT_EQ(StringUtilities::fileSizeStringForBytes(UINT64_MAX), "16 EB");

    Stopwatch watch;
    EXPECT_GE(watch.seconds(), 0.0);
}
