/*
 * Checks that a time code turns seconds, frame numbers, single fields and text into one another
 * without drifting by a frame. The frame number is the meeting point: a test sets a code one way,
 * reads the frame number or the text, and often feeds that into a second code that must match.
 * Counting is also compared with libavutil's time code functions, which serve as an independent
 * reference. Further tests cover refused text, a code whose rate is not known yet, and values at
 * the limits of the 32-bit frame range.
 */
#include "Zeltrix/CTimeCode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavutil/timecode.h>
}

using namespace zeltrix;

namespace {

struct Rate {
    double rate;
    bool dropFrame;
};

// At the decimal rate a frame is one millisecond. 29.97 appears with and without drop-frame, as
// the two label the same frames differently.
const Rate kRates[] = {
    { CTimeCode::k_rate_24, false },
    { CTimeCode::k_rate_25, false },
    { CTimeCode::k_rate_29_97, true },
    { CTimeCode::k_rate_29_97, false },
    { CTimeCode::k_rate_30, false },
    { CTimeCode::k_rate_DECIMAL, false },
};

// Answers the first 5000 frames, then clusters of seven around points that grow by half plus 7
// (5000, 7507, 11267) while they stay below 24 hours, and last a value near the 32-bit limit. None
// is negative, so the caller can negate each one.
std::vector<std::int32_t> sampleFrameNumbers(double rate)
{
    std::vector<std::int32_t> frames;
    for (std::int32_t n = 0; n < 5000; ++n)
        frames.push_back(n);
    // Around minute and ten-minute boundaries and far out, up to 24 hours.
    for (std::int64_t n = 5000; n < std::int64_t(rate * 86400); n = n * 3 / 2 + 7) {
        for (int d = -3; d <= 3; ++d)
            frames.push_back(static_cast<std::int32_t>(n + d));
    }
    frames.push_back(std::numeric_limits<std::int32_t>::max() - 1);
    return frames;
}

} // namespace

TEST(CTimeCode, TimeToFramesToTimeIsExactAtEveryRate)
{
    for (const Rate& r : kRates) {
        for (std::int32_t n : sampleFrameNumbers(r.rate)) {
            for (std::int32_t signedN : { n, -n }) {
                // The division rounds, so seconds times the rate may fall just below the whole
                // number; setFromTime has to land on signedN all the same, not one frame earlier.
                const double seconds = signedN / r.rate;
                CTimeCode tc(r.rate, r.dropFrame);
                tc.setFromTime(seconds);
                ASSERT_EQ(tc.frameNumber(), signedN) << "rate " << r.rate << " drop " << r.dropFrame;
                ASSERT_EQ(tc.frameNumber() / tc.getFrameRate(), seconds);

                // The text names the same frame.
                CTimeCode parsed(r.rate, r.dropFrame);
                ASSERT_TRUE(parsed.setFromString(tc.toString())) << tc.toString();
                ASSERT_EQ(parsed.frameNumber(), signedN) << tc.toString();
                ASSERT_EQ(parsed, tc);
            }
        }
    }
}

TEST(CTimeCode, TimeWithinAFrameFallsOnThatFrame)
{
    CTimeCode tc(CTimeCode::k_rate_25);
    // 1.039 s at 25 is 25.975 frames, which falls to 25 and does not round up to 26.
    tc.setFromTime(1.0 + 0.039);
    EXPECT_EQ(tc.frameNumber(), 25);
    // -0.025 frames falls to -1: rounding goes toward minus infinity, not toward zero.
    tc.setFromTime(-0.001);
    EXPECT_EQ(tc.frameNumber(), -1);
    CTimeCode decimal(CTimeCode::k_rate_DECIMAL);
    decimal.setFromTime(61.2345);
    EXPECT_EQ(decimal.toString(), "00:01:01.234");
}

TEST(CTimeCode, CountingMatchesLibavutil)
{
    struct OracleRate {
        Rate rate;
        AVRational avRate;
        int flags;
    } rates[] = {
        { { 24.0, false }, { 24, 1 }, 0 },
        { { 25.0, false }, { 25, 1 }, 0 },
        { { 29.97, true }, { 30000, 1001 }, AV_TIMECODE_FLAG_DROPFRAME },
        { { 30.0, false }, { 30, 1 }, 0 },
    };
    for (const auto& o : rates) {
        AVTimecode reference;
        // The reference starts at frame 0, so the n passed below is the frame number itself.
        ASSERT_EQ(av_timecode_init(&reference, o.avRate, o.flags, 0, nullptr), 0);
        CTimeCode tc(o.rate.rate, o.rate.dropFrame);
        char expected[AV_TIMECODE_STR_SIZE];
        // Every frame of the first two hours, then samples up to a day.
        std::vector<std::int32_t> frames;
        for (std::int32_t n = 0; n < std::int32_t(o.rate.rate * 7200); ++n)
            frames.push_back(n);
        // 997 shares no factor with 24, 25, 30 or 60, so the samples land on changing frames and
        // seconds.
        for (std::int32_t n = std::int32_t(o.rate.rate * 7200); n < std::int32_t(o.rate.rate * 86400); n += 997)
            frames.push_back(n);
        for (std::int32_t n : frames) {
            av_timecode_make_string(&reference, expected, n);
            tc.setFromFrameNum(n);
            ASSERT_EQ(tc.toString(), expected) << "frame " << n << " rate " << o.rate.rate;
        }
        // And parsing agrees with the reference parser.
        for (std::int32_t n = 0; n < std::int32_t(o.rate.rate * 86400); n += 1231) {
            av_timecode_make_string(&reference, expected, n);
            AVTimecode parsed;
            ASSERT_EQ(av_timecode_init_from_string(&parsed, o.avRate, expected, nullptr), 0);
            CTimeCode ours(o.rate.rate, o.rate.dropFrame);
            ASSERT_TRUE(ours.setFromString(std::string_view(expected)));
            // The reference parser stores the text's frame number as its start.
            ASSERT_EQ(ours.frameNumber(), parsed.start) << expected;
        }
    }
}

// Fields fill from the right: 10:00 at 25 is 10 s and 0 frames, so 250, and 1:02:03 is 62 * 25 + 3
// = 1553. Drop-frame skips labels 00 and 01 in each minute but every tenth, so ten minutes are 10
// * 1800 - 9 * 2 = 17982 frames and an hour is six times that, 107892.
TEST(CTimeCode, KnownTexts)
{
    struct Case {
        Rate rate;
        const char* text;
        std::int32_t frame;
        // The text written back, with every field filled in, the rate's own separator and no sign
        // on zero.
        const char* normalised;
    } cases[] = {
        { { 29.97, true }, "00:01:00;02", 1800, "00:01:00;02" },
        { { 29.97, true }, "00:10:00;00", 17982, "00:10:00;00" },
        { { 29.97, true }, "01:00:00:00", 107892, "01:00:00;00" },
        { { 29.97, false }, "00:01:00:00", 1800, "00:01:00:00" },
        { { 25.0, false }, "-00:00:01:00", -25, "-00:00:01:00" },
        { { 25.0, false }, "-00:00:00:00", 0, "00:00:00:00" },
        { { 25.0, false }, "  10:00 ", 250, "00:00:10:00" },
        { { 25.0, false }, "1:02:03", 1553, "00:01:02:03" },
        { { 25.0, false }, "7", 7, "00:00:00:07" },
        { { 24.0, false }, "100:00:00.00", 8640000, "100:00:00:00" },
        { { CTimeCode::k_rate_DECIMAL, false }, "01:02:03.456", 3723456, "01:02:03.456" },
        { { CTimeCode::k_rate_DECIMAL, false }, "1:30.5", 90500, "00:01:30.500" },
        { { CTimeCode::k_rate_DECIMAL, false }, "12", 12000, "00:00:12.000" },
        { { CTimeCode::k_rate_DECIMAL, true }, "00:00:01.05", 1050, "00:00:01.050" },
    };
    // At the decimal rate a lone number is seconds, so 12 gives 12000, and .05 is a fraction, 50
    // ms and not 5.
    for (const auto& c : cases) {
        CTimeCode tc(c.rate.rate, c.rate.dropFrame);
        ASSERT_TRUE(tc.setFromString(CSTR(c.text))) << c.text;
        EXPECT_EQ(tc.frameNumber(), c.frame) << c.text;
        EXPECT_EQ(tc.toString(), c.normalised) << c.text;
    }
}

TEST(CTimeCode, MalformedTextIsRefusedAndChangesNothing)
{
    struct Case {
        Rate rate;
        const char* text;
    } cases[] = {
        { { 25.0, false }, "" },
        { { 25.0, false }, "   " },
        { { 25.0, false }, "-" },
        { { 25.0, false }, "abc" },
        { { 25.0, false }, "00:00:00:25" }, // frame beyond the rate
        { { 25.0, false }, "00:60:00:00" }, // minute out of range
        { { 25.0, false }, "00:00:60:00" }, // second out of range
        { { 25.0, false }, "1:2:3:4:5" }, // too many fields
        { { 25.0, false }, "00::00:00" }, // empty field
        { { 25.0, false }, "00:00:00:" }, // trailing separator
        { { 25.0, false }, ":00:00:00" }, // leading separator
        { { 25.0, false }, "00:00:00:00x" }, // trailing junk
        { { 25.0, false }, "+00:00:00:00" }, // only '-' is a sign
        { { 25.0, false }, "--1" }, // double sign
        { { 25.0, false }, "00.00:00:00" }, // '.' only before the frames
        { { 25.0, false }, "00 00 00 00" }, // spaces inside
        { { 25.0, false }, "1234567890:00" }, // more digits than any field holds
        { { 25.0, false }, "99999999:00:00:00" }, // past the 32-bit frame range
        { { 29.97, true }, "00:01:00;00" }, // labels drop-frame counting skips
        { { 29.97, true }, "00:01:00;01" },
        { { CTimeCode::k_rate_DECIMAL, false }, "00:00:01.1234" }, // more than milliseconds
        { { CTimeCode::k_rate_DECIMAL, false }, "00:00:00:01" }, // frames at the decimal rate
        { { CTimeCode::k_rate_DECIMAL, false }, "00;00;01" },
        { { CTimeCode::k_rate_DECIMAL, false }, "1.2.3" },
        { { CTimeCode::k_rate_UNKNOWN, false }, "00:00:01:00" }, // no rate to read frames at
        { { 0.0, false }, "00:00:01:00" },
        { { std::numeric_limits<double>::quiet_NaN(), false }, "00:00:01:00" },
    };
    for (const auto& c : cases) {
        CTimeCode tc(c.rate.rate, c.rate.dropFrame);
        // Starting from 42 exposes a parse that clears or half fills the code before refusing.
        tc.setFromFrameNum(42);
        const CTimeCode before = tc;
        EXPECT_FALSE(tc.setFromString(CSTR(c.text))) << '"' << c.text << '"';
        // This must hold for the NaN rate as well, although NaN never equals itself.
        EXPECT_EQ(tc, before) << '"' << c.text << '"';
    }
    CTimeCode tc(25.0);
    EXPECT_FALSE(tc.setFromString(CStringRef()));
    // The counted view carries a NUL; read only up to it, 00:00 would be accepted.
    EXPECT_FALSE(tc.setFromString(std::string_view("00:00\0:01", 9)));
}

TEST(CTimeCode, UnknownRateKeepsAssembledFields)
{
    // A receiver fills the fields before it learns the rate.
    CTimeCode rx;
    EXPECT_FALSE(rx.isRateKnown());
    rx.setHours(1);
    rx.setMinutes(2);
    rx.setSeconds(3);
    rx.setFrames(4);
    EXPECT_EQ(rx.frameNumber(), 0);
    EXPECT_EQ(rx.toString(), "");

    CTimeCode known(CTimeCode::k_rate_25);
    known.setHours(rx.hours());
    known.setMinutes(rx.minutes());
    known.setSeconds(rx.seconds());
    known.setFrames(rx.frames());
    EXPECT_EQ(known.frameNumber(), ((3600 + 120 + 3) * 25) + 4);
    // Setting 93079 + 2 refills the fields from the number, so frames goes from 4 to 6.
    known.setFromFrameNum(known.frameNumber() + 2);
    EXPECT_EQ(known.frames(), 6);
}

TEST(CTimeCode, ExtremeValuesStayInRangeAndInTheBuffer)
{
    const double times[] = { 1e300, -1e300, INFINITY, -INFINITY, NAN, 0.0 };
    const double rates[] = { 0.5, 1.0, 24.0, 29.97, 999.4, CTimeCode::k_rate_DECIMAL };
    for (double rate : rates) {
        for (bool drop : { false, true }) {
            for (double t : times) {
                CTimeCode tc(rate, drop);
                tc.setFromTime(t);
                const std::int32_t n = tc.frameNumber();
                // The range is symmetric: INT32_MIN is excluded, so a frame number can be negated
                // without overflow.
                EXPECT_LE(std::llabs(n), std::int64_t(INT32_MAX));
                if (std::isnan(t)) {
                    EXPECT_EQ(n, 0);
                }
                char buffer[64];
                std::memset(buffer, 'x', sizeof buffer);
                tc.toStringBuffer(buffer);
                EXPECT_LE(std::strlen(buffer), std::size_t(CTimeCode::k_maxSMPTEStringLength)) << buffer;
                CTimeCode back(rate, drop);
                // Even a time pulled in to the limit must give text that parses to the same frame.
                ASSERT_TRUE(back.setFromString(std::string_view(buffer))) << buffer;
                EXPECT_EQ(back.frameNumber(), n) << buffer;
            }
        }
    }
    // Fields set by hand, however wild, never write past the limit.
    CTimeCode wild(CTimeCode::k_rate_30);
    // INT_MIN has no positive counterpart in int, so negating it directly would overflow.
    wild.setHours(INT_MIN);
    wild.setMinutes(INT_MAX);
    wild.setSeconds(INT_MIN);
    wild.setFrames(INT_MAX);
    wild.setNegative(true);
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    wild.toStringBuffer(buffer);
    // The longest text plus its NUL ends at index k_maxSMPTEStringLength, so this is the first
    // byte that must stay untouched.
    EXPECT_EQ(buffer[CTimeCode::k_maxSMPTEStringLength + 1], 'x');
    EXPECT_LE(std::llabs(wild.frameNumber()), std::int64_t(INT32_MAX));
    EXPECT_THROW(wild.toStringBuffer(nullptr), CNullPointerException);
}
