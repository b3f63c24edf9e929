#pragma once
// The texts of the rulers' labels: bar.beat positions and clock times, with fractions (of a
// display beat or of a second) when zoomed in.
#include <string>

class RulerLabels {
public:
    // The digits of a fraction given in thousandths: 0 -> "0", 5 -> "005", 62 -> "062",
    // 50 -> "05", 500 -> "5", 250 -> "25", 125 -> "125".
    static std::string fractionDigits(int thousandths);
    // beat in beats; n beats per measure; m display beats per beat.
    static std::string beatsLabel(double beat, unsigned beatsPerMeasure, double beatsMultiplier, bool withFraction);
    static std::string secondsLabel(double seconds, bool withFraction);
};
