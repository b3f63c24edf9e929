/*
 * Builds the label texts from numbers alone and keeps no state between calls. beatsLabel and
 * secondsLabel cut the value into whole parts and, when asked, pass what is left in thousandths to
 * fractionDigits.
 */
#include "Verdanel/Recording/Timeline/Rows/RulerLabels.h"

#include <cmath>
#include <cstdio>

std::string RulerLabels::fractionDigits(int t)
{
    char text[16];
    if (t <= 0)
        return "0";
    // Trailing zeros go, but leading ones hold the place: 50 must read 05, as a bare 5 would mean
    // 500.
    if (t < 10 || (t < 100 && t % 10 != 0))
        std::snprintf(text, sizeof text, "%03d", t);
    else if (t < 100)
        std::snprintf(text, sizeof text, "%02d", t / 10);
    else
        std::snprintf(text, sizeof text, "%d", t % 100 == 0 ? t / 100 : (t % 10 == 0 ? t / 10 : t));
    return text;
}

std::string RulerLabels::beatsLabel(double beat, unsigned beatsPerMeasure, double beatsMultiplier, bool withFraction)
{
    const double n = beatsPerMeasure == 0 ? 1.0 : static_cast<double>(beatsPerMeasure);
    const double m = beatsMultiplier;
    // Bar and beat both count display beats, from 1. Beat 5.25 with multiplier 2 is 10.5, which at
    // 4 per measure is bar 3, beat 3, with .5 left over: 3.3.5.
    const int bar = static_cast<int>(beat / n * m + 1.0);
    const int beatInBar = static_cast<int>(std::fmod(beat * m, n) + 1.0);
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d", bar, beatInBar);
    std::string label = text;
    if (withFraction) {
        const int t = static_cast<int>(std::fmod(beat * m, 1.0) * 1000.0);
        label += "." + fractionDigits(t);
    }
    return label;
}

std::string RulerLabels::secondsLabel(double seconds, bool withFraction)
{
    // A hair added, so a time reached by repeated additions just below a tenth reads as it.
    const double t = seconds + 0.0001;
    const long long whole = static_cast<long long>(t);
    const long long hours = static_cast<long long>(t / 3600.0);
    const long long minutes = static_cast<long long>(t / 60.0) % 60;
    char text[64];
    // 3725.5 seconds give 1:02:05, or 1:02:05.5 with the fraction. Hours are neither padded nor
    // wrapped at 24.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, whole % 60);
    std::string label = text;
    if (withFraction)
        label += "." + fractionDigits(static_cast<int>((t - std::floor(t)) * 1000.0));
    return label;
}
