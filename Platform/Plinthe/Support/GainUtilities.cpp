/*
 * Each of the four conversions limits its result to its own range and sends NaN to the silent end.
 */
#include "Plinthe/Support/GainUtilities.h"

#include <algorithm>
#include <cmath>

float taperGain(float position)
{
    if (!(position > 0.0f))
        return kTaperSilenceDb;
    position = std::min(position, 1.0f);
    // Position 0.5 gives 6 + 40·(-0.301), about -6 dB; below about 0.003 the floor takes over.
    return std::max(kTaperSilenceDb, kTaperTopGainDb + 40.0f * std::log10(position));
}

float untaperGain(float decibels)
{
    if (!(decibels > kTaperSilenceDb))
        return 0.0f;
    return std::clamp(std::pow(10.0f, (decibels - kTaperTopGainDb) / 40.0f), 0.0f, 1.0f);
}

float linearToNonlinear(float value)
{
    const float clamped = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    return clamped * clamped;
}

float nonlinearToLinear(float value)
{
    return std::isfinite(value) && value > 0.0f ? std::sqrt(std::min(value, 1.0f)) : 0.0f;
}
