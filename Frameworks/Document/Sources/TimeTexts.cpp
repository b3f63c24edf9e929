/*
 * Converts positions to and from the texts a user sees. Beats are scaled to display beats and
 * split into a bar and a beat, both counted from 1, and a decimal fraction; parsing picks out
 * digit groups and reverses that sum. Seconds go through zeltrix::CTimeCode, built anew for each
 * call from the frame rate and drop-frame flag.
 */
#include "Document/TimeTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Zeltrix/CTimeCode.h"

namespace {

constexpr std::int64_t kLargestNumber = std::numeric_limits<std::int32_t>::max();

unsigned usableBeatsPerMeasure(unsigned beatsPerMeasure) { return std::max(beatsPerMeasure, 1u); }

// The multiplier is a divisor in stringToBeats, so zero, negative and non-finite values are
// replaced by 1.
double usableMultiplier(double beatsMultiplier)
{
    return std::isfinite(beatsMultiplier) && beatsMultiplier > 0 ? beatsMultiplier : 1.0;
}

// Truncates toward zero into 32 bits; NaN gives 0 and the ends saturate.
std::int32_t truncatedToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    // The ends are handled before the cast because converting a double outside the 32-bit range is
    // undefined.
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

struct DigitGroup {
    std::int64_t value = 0; // saturates at kLargestNumber
    double fraction = 0; // the digits read as a decimal fraction
};

// Up to three groups of decimal digits; anything else separates them.
int scanDigitGroups(std::string_view text, DigitGroup* groups)
{
    // The caller's array must have room for three groups. Signs and other characters merely
    // separate, so "-3" reads as 3.
    int count = 0;
    std::size_t i = 0;
    while (count < 3 && i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        DigitGroup& group = groups[count++];
        std::uint64_t fractionDigits = 0;
        int fractionLength = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            int digit = text[i] - '0';
            // Cut off at every digit, so the 64-bit product cannot overflow however long the group
            // is.
            group.value = std::min(group.value * 10 + digit, kLargestNumber);
            // Digits past the 18th change the fraction by less than 1e-18.
            if (fractionLength < 18) {
                fractionDigits = fractionDigits * 10 + static_cast<std::uint64_t>(digit);
                ++fractionLength;
            }
        }
        // Leading zeros count here, unlike in value: "5" and "50" both give 0.5, but "05" gives
        // 0.05.
        group.fraction = static_cast<double>(fractionDigits) / std::pow(10.0, fractionLength);
    }
    return count;
}

} // namespace

std::string TimeTexts::beatsToString(
    double beats, unsigned beatsPerMeasure, double beatsMultiplier, int subBeatPrecision)
{
    const double n = usableBeatsPerMeasure(beatsPerMeasure);
    const double m = usableMultiplier(beatsMultiplier);
    const int precision = std::clamp(subBeatPrecision, 0, kMaximumSubBeatPrecision);
    const double scale = std::pow(10.0, precision);

    const double displayBeats = beats * m;
    // With 4 beats to the bar and multiplier 1, 5.5 beats give bar floor(1.375) + 1 = 2, beat
    // floor(1.5) + 1 = 2 and, at precision 1, sub-beat 5: "2.2.5".
    const std::int32_t bar = truncatedToInt32(std::floor(beats / n * m) + 1);
    const std::int32_t beat = truncatedToInt32(std::floor(std::fmod(displayBeats, n)) + 1);
    // The fraction is cut, not rounded, so it cannot reach the next whole beat.
    const std::int32_t sub = precision == 0 ? 0 : truncatedToInt32((displayBeats - std::floor(displayBeats)) * scale);

    char text[64];
    if (precision == 0)
        std::snprintf(text, sizeof text, "%d.%d.%d", bar, beat, sub);
    else
        std::snprintf(text, sizeof text, "%d.%d.%0*d", bar, beat, precision, sub);
    return text;
}

double TimeTexts::stringToBeats(std::string_view text, unsigned beatsPerMeasure, double beatsMultiplier)
{
    const std::int64_t n = usableBeatsPerMeasure(beatsPerMeasure);
    const double m = usableMultiplier(beatsMultiplier);
    DigitGroup groups[3];
    const int count = scanDigitGroups(text, groups);

    std::int64_t bar = count >= 1 ? groups[0].value : 1;
    std::int64_t beat = count >= 2 ? std::max<std::int64_t>(groups[1].value, 1) : 1;
    // A beat beyond the bar carries over: "1.6" with 4 beats to the bar becomes bar 2, beat 2,
    // which is 5 beats at multiplier 1.
    if (beat > n) {
        bar += (beat - 1) / n;
        beat = (beat - 1) % n + 1;
    }
    const double fraction = count >= 3 ? groups[2].fraction : 0.0;
    return (static_cast<double>(n) * static_cast<double>(bar - 1) + static_cast<double>(beat - 1) + fraction) / m;
}

bool TimeTexts::isValidBeatsString(std::string_view text)
{
    DigitGroup groups[3];
    // Bars count from 1, so a first group of 0 is refused along with text that has no digits.
    return scanDigitGroups(text, groups) >= 1 && groups[0].value != 0;
}

std::string TimeTexts::secondsToString(double seconds, double frameRate, bool isDropFrame)
{
    zeltrix::CTimeCode timeCode(frameRate, isDropFrame);
    timeCode.setFromTime(seconds);
    // toStringBuffer is given no size, so the buffer must hold the longest SMPTE text; it has 8
    // characters to spare.
    char text[zeltrix::CTimeCode::k_maxSMPTEStringLength + 8] = {};
    timeCode.toStringBuffer(text);
    return text;
}

double TimeTexts::stringToSeconds(std::string_view text, double frameRate, bool isDropFrame)
{
    zeltrix::CTimeCode timeCode(frameRate, isDropFrame);
    timeCode.setFromString(text);
    // An unknown rate has no frames; answering 0 avoids dividing by its marker value.
    if (!timeCode.isRateKnown())
        return 0.0;
    // Frame 50 at a rate of 25 gives 2 seconds.
    return timeCode.frameNumber() / timeCode.getFrameRate();
}

bool TimeTexts::isValidSecondsString(std::string_view text, double frameRate, bool isDropFrame)
{
    zeltrix::CTimeCode timeCode(frameRate, isDropFrame);
    // Reports whether the text parsed, which stringToSeconds does not tell its caller.
    return timeCode.setFromString(text);
}
