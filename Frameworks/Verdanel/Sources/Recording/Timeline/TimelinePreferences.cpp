/*
 * Reads the timeline's settings through LoopPreferences at each call and puts a usable number in
 * place of an unusable one. Three helpers hold the rules by kind of value: zooms must be above 0,
 * zoom step factors above 1, and scroll amounts may be 0 but not less.
 */
#include "Verdanel/Recording/Timeline/TimelinePreferences.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSmallestPixelsPerBeat = 0.01f;

float positive(const char* key, float fallback)
{
    // The finite test is needed besides the comparison, because infinity would pass as above 0.
    const float value = LoopPreferences::floatForKey(key);
    return std::isfinite(value) && value > 0.0f ? value : fallback;
}

float aboveOne(const char* key, float fallback)
{
    const float value = LoopPreferences::floatForKey(key);
    return std::isfinite(value) && value > 1.0f ? value : fallback;
}

float notNegative(const char* key)
{
    const float value = LoopPreferences::floatForKey(key);
    return std::isfinite(value) && value > 0.0f ? value : 0.0f;
}

} // namespace

float TimelinePreferences::minimumPixelsPerBeat()
{
    return positive(LoopMinimumPixelsPerBeatKey, kSmallestPixelsPerBeat);
}

float TimelinePreferences::defaultPixelsPerBeat()
{
    // The two preferences are read independently, so a default of 4 with a minimum of 10 gives 10.
    return std::max(positive(LoopDefaultPixelsPerBeatKey, 16.0f), minimumPixelsPerBeat());
}

float TimelinePreferences::defaultVerticalZoom() { return positive(LoopDefaultVerticalZoomKey, 1.0f); }

float TimelinePreferences::horizontalZoomFactor() { return aboveOne(LoopHorizontalZoomFactorKey, 2.0f); }

float TimelinePreferences::verticalZoomFactor() { return aboveOne(LoopVerticalZoomFactorKey, 1.5f); }

float TimelinePreferences::horizontalArrowScrollAmount() { return notNegative(LoopHorizontalArrowScrollAmountKey); }

float TimelinePreferences::verticalArrowScrollAmount() { return notNegative(LoopVerticalArrowScrollAmountKey); }

double TimelinePreferences::autoScrollRate()
{
    // NaN and infinity give 0.05; a finite value, 0 or negative included, is raised to at least
    // 0.01.
    const double value = LoopPreferences::doubleForKey(LoopTimelineAutoScrollRateKey);
    return std::isfinite(value) ? std::max(value, 0.01) : 0.05;
}
