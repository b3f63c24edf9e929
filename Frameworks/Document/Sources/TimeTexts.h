#pragma once
// The texts a user reads and types for a position: bar.beat in a time
// signature (beatsPerMeasure display beats to the bar, beatsMultiplier display
// beats to the quarter note) and SMPTE time code at a frame rate.
//
// Nothing here fails: a time signature of 0 counts as 1 so that no division is
// by zero, numbers too large for a text saturate, and text that does not parse
// reads as the song start.
#include <cstdint>
#include <string>
#include <string_view>

class TimeTexts {
public:
    // Sub-beat digits beyond this would overflow the 32-bit third field.
    static constexpr int kMaximumSubBeatPrecision = 9;

    static std::string beatsToString(
        double beats, unsigned beatsPerMeasure, double beatsMultiplier, int subBeatPrecision = 1);
    static double stringToBeats(std::string_view text, unsigned beatsPerMeasure, double beatsMultiplier);
    static bool isValidBeatsString(std::string_view text);

    static std::string secondsToString(double seconds, double frameRate, bool isDropFrame);
    static double stringToSeconds(std::string_view text, double frameRate, bool isDropFrame);
    static bool isValidSecondsString(std::string_view text, double frameRate, bool isDropFrame);
};
