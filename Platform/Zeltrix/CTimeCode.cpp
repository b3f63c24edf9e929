/*
 * Converts a time code between seconds, a frame count, text and its fields. Times and frame
 * numbers pass through setFromFrameCount, which splits a count into fields, and frameCount does
 * the reverse. The fields are counted at the rate rounded to a whole number, while the exact rate
 * matters when seconds are turned into frames. Drop-frame counting skips labels, not frames, so
 * both conversions must correct for it in the same way. The fields hold magnitudes, with the sign
 * kept apart in m_negative.
 */
#include "Zeltrix/CTimeCode.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Zeltrix/CException.h"

namespace zeltrix {
namespace {

// The range is used symmetrically, from -2147483647 to 2147483647, so a clamped number can change
// sign without overflowing.
constexpr std::int64_t kMaxFrameNumber = std::numeric_limits<std::int32_t>::max();
// Slack for times that are a whole number of frames but land a hair below it
// after the division and multiplication by the rate.
constexpr double kFrameTolerance = 1e-6;

std::int32_t clampToFrameRange(std::int64_t value)
{
    if (value > kMaxFrameNumber)
        return static_cast<std::int32_t>(kMaxFrameNumber);
    if (value < -kMaxFrameNumber)
        return static_cast<std::int32_t>(-kMaxFrameNumber);
    return static_cast<std::int32_t>(value);
}

// separators[i] stands between groups[i] and groups[i + 1]. The digit counts are kept because ".5"
// and ".005" have the same group value but mean different fractions.
struct ParsedText {
    bool negative = false;
    int groupCount = 0;
    std::int64_t groups[4] = {};
    int digitCounts[4] = {};
    char separators[3] = {};
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Splits "[-]D[sD]..." into up to four digit groups and the separators between them.
bool splitText(std::string_view text, ParsedText& out)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '-') {
        out.negative = true;
        text.remove_prefix(1);
    }
    std::size_t pos = 0;
    for (;;) {
        std::int64_t value = 0;
        int digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Nine digits keep a group below one billion, so the sum cannot overflow and the value
            // later fits an int.
            if (++digits > 9)
                return false;
            value = value * 10 + (text[pos] - '0');
            ++pos;
        }
        // Refuses empty text, a lone '-', doubled separators and a trailing separator.
        if (digits == 0)
            return false;
        out.groups[out.groupCount] = value;
        out.digitCounts[out.groupCount] = digits;
        ++out.groupCount;
        if (pos == text.size())
            return true;
        char separator = text[pos++];
        if (separator != ':' && separator != ';' && separator != '.')
            return false;
        // A separator after the fourth group would announce a fifth; stopping here keeps the
        // writes inside both arrays.
        if (out.groupCount == 4)
            return false;
        out.separators[out.groupCount - 1] = separator;
    }
}

} // namespace

// NaN fails both comparisons and so ends up unknown. The lower limit of 0.5 is the smallest rate
// that rounds to 1, which keeps the nominal rate of a known rate above zero.
CTimeCode::CTimeCode(double frameRate, bool isDropFrame) noexcept
    : m_frameRate(frameRate >= 0.5 && frameRate <= k_rate_DECIMAL ? frameRate : k_rate_UNKNOWN)
    , m_dropFrame(isDropFrame)
{
}

int CTimeCode::nominalRate() const noexcept
{
    return m_frameRate == k_rate_UNKNOWN ? 0 : static_cast<int>(std::lround(m_frameRate));
}

// Gives 2 at a nominal 30 and 4 at a nominal 60. At other rates the drop-frame flag is stored but
// has no effect on counting.
int CTimeCode::droppedFramesPerMinute() const noexcept
{
    int nominal = nominalRate();
    return m_dropFrame && (nominal == 30 || nominal == 60) ? nominal / 15 : 0;
}

void CTimeCode::setFromTime(double seconds) noexcept
{
    if (!isRateKnown() || std::isnan(seconds)) {
        setFromFrameCount(0);
        return;
    }
    // floor rounds towards the earlier frame for negative times too: -0.01 s at 25 frames per
    // second is frame -1. The clamping has to come before the cast, because converting an infinite
    // or too large double to an integer is undefined.
    double frames = std::floor(seconds * m_frameRate + kFrameTolerance);
    if (frames > double(kMaxFrameNumber))
        frames = double(kMaxFrameNumber);
    if (frames < -double(kMaxFrameNumber))
        frames = -double(kMaxFrameNumber);
    setFromFrameCount(static_cast<std::int64_t>(frames));
}

void CTimeCode::setFromFrameNum(std::int32_t frameNumber) noexcept { setFromFrameCount(frameNumber); }

void CTimeCode::setFromFrameCount(std::int64_t frameNumber) noexcept
{
    int nominal = nominalRate();
    m_negative = frameNumber < 0;
    std::int64_t count = std::llabs(frameNumber);
    m_hours = m_minutes = m_seconds = m_frames = 0;
    if (nominal == 0) {
        m_negative = false;
        return;
    }
    if (int dropped = droppedFramesPerMinute()) {
        // Put back the labels skipped at each minute but every tenth, so the
        // count can be split as if no label were skipped.
        const std::int64_t perTenMinutes = 600 * std::int64_t(nominal) - 9 * dropped;
        // The first minute of each ten skips nothing and is longer by dropped frames, which is why
        // dropped is subtracted from rest before dividing. At 29.97 drop-frame, perTenMinutes is
        // 17982 and perMinute is 1798. Count 1799 stays as it is and reads 00:00:59;29; count 1800
        // becomes 1802 and reads 00:01:00;02.
        const std::int64_t perMinute = 60 * std::int64_t(nominal) - dropped;
        std::int64_t tens = count / perTenMinutes;
        std::int64_t rest = count % perTenMinutes;
        count += 9 * dropped * tens;
        if (rest > dropped)
            count += dropped * ((rest - dropped) / perMinute);
    }
    m_frames = static_cast<int>(count % nominal);
    count /= nominal;
    m_seconds = static_cast<int>(count % 60);
    count /= 60;
    m_minutes = static_cast<int>(count % 60);
    m_hours = static_cast<int>(count / 60);
}

std::int64_t CTimeCode::frameCount() const noexcept
{
    int nominal = nominalRate();
    if (nominal == 0)
        return 0;
    std::int64_t totalMinutes = std::int64_t(m_hours) * 60 + m_minutes;
    std::int64_t count = (totalMinutes * 60 + m_seconds) * nominal + m_frames;
    // Takes off the skipped labels for every minute begun except each tenth. 00:10:00;00 at 29.97
    // drop-frame is 18000 - 2 * (10 - 1) = 17982 frames.
    count -= std::int64_t(droppedFramesPerMinute()) * (totalMinutes - totalMinutes / 10);
    return m_negative ? -count : count;
}

std::int32_t CTimeCode::frameNumber() const noexcept { return clampToFrameRange(frameCount()); }

bool CTimeCode::setFromString(const CStringRef& text)
{
    return text.isValid() && setFromString(std::string_view(text->getStringRef()));
}

bool CTimeCode::setFromString(std::string_view text) noexcept
{
    int nominal = nominalRate();
    ParsedText parsed;
    if (nominal == 0 || !splitText(text, parsed))
        return false;

    // Fields are filled from the right: the last group is frames (or, at the
    // decimal rate after a '.', milliseconds), then seconds, minutes, hours.
    std::int64_t fields[4] = {}; // hours, minutes, seconds, frames
    // At 25 frames per second "1:02" has two groups, so firstField is 2 and the text means 1
    // second and 2 frames, which is frame 27.
    int fieldCount = parsed.groupCount;
    int firstField = 4 - fieldCount;
    if (isDecimal()) {
        bool hasFraction = fieldCount > 1 && parsed.separators[fieldCount - 2] == '.';
        // Without a '.' the last group is seconds, so "1:30" is one minute and thirty seconds and
        // at most three groups fit.
        if (!hasFraction) {
            if (fieldCount > 3)
                return false;
            firstField = 3 - fieldCount;
        } else {
            int digits = parsed.digitCounts[fieldCount - 1];
            if (digits > 3)
                return false;
            // Pads the fraction to milliseconds: the 5 of "1.5" is multiplied by ten twice and
            // becomes 500.
            for (int i = digits; i < 3; ++i)
                parsed.groups[fieldCount - 1] *= 10;
        }
        for (int i = 0; i + 1 < fieldCount; ++i) {
            bool isFractionSeparator = hasFraction && i == fieldCount - 2;
            if (!isFractionSeparator && parsed.separators[i] != ':')
                return false;
        }
    } else {
        // The separator before the frames is left out of this check and may be ':', ';' or '.'. It
        // does not alter the drop-frame flag, which stays as constructed.
        for (int i = 0; i + 2 < fieldCount; ++i) {
            if (parsed.separators[i] != ':')
                return false;
        }
    }
    for (int i = 0; i < fieldCount; ++i)
        fields[firstField + i] = parsed.groups[i];

    std::int64_t hours = fields[0], minutes = fields[1], secs = fields[2], frames = fields[3];
    if (minutes >= 60 || secs >= 60 || frames >= nominal)
        return false;
    // At 29.97 drop-frame this refuses 00:01:00;00 and 00:01:00;01 but accepts 00:10:00;00.
    int dropped = droppedFramesPerMinute();
    if (dropped && secs == 0 && frames < dropped && minutes % 10 != 0)
        return false; // a label drop-frame counting skips

    // The fields are assembled in a separate object, so a failed range check leaves this one
    // untouched.
    CTimeCode candidate(m_frameRate, m_dropFrame);
    candidate.m_hours = static_cast<int>(hours);
    candidate.m_minutes = static_cast<int>(minutes);
    candidate.m_seconds = static_cast<int>(secs);
    candidate.m_frames = static_cast<int>(frames);
    std::int64_t count = candidate.frameCount();
    if (count > kMaxFrameNumber)
        return false;
    // "-00:00:00:00" is stored without its sign; otherwise operator==, which compares m_negative,
    // would tell it apart from plain zero.
    candidate.m_negative = parsed.negative && count != 0;
    *this = candidate;
    return true;
}

void CTimeCode::toStringBuffer(char* buffer) const
{
    if (!buffer)
        throw CNullPointerException("CTimeCode::toStringBuffer: buffer is NULL");
    // Set before the rate is checked, so an unknown rate leaves an empty text and not whatever the
    // buffer held.
    buffer[0] = '\0';
    if (!isRateKnown())
        return;
    const char* sign = m_negative ? "-" : "";
    // The size limit matters because the field setters accept any int: a text that grows too wide
    // is cut off instead of running past the buffer.
    if (isDecimal())
        std::snprintf(
            buffer, k_maxSMPTEStringLength + 1, "%s%02d:%02d:%02d.%03d", sign, m_hours, m_minutes, m_seconds, m_frames);
    else
        std::snprintf(buffer, k_maxSMPTEStringLength + 1, "%s%02d:%02d:%02d%c%02d", sign, m_hours, m_minutes, m_seconds,
            droppedFramesPerMinute() ? ';' : ':', m_frames);
}

std::string CTimeCode::toString() const
{
    char buffer[k_maxSMPTEStringLength + 1];
    toStringBuffer(buffer);
    return buffer;
}

} // namespace zeltrix
