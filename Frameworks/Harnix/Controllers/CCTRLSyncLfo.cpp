/*
 * Divides one fader into note values, a zero point and free rates, and tells them apart by the
 * sign of the value: negative, 0 or positive. Position times m_fInverse gives the zone number on
 * which the mappings and the unit text branch: up to 34 a note, 35 the zero point, from 36 on a
 * free rate. Scaling widens the note zone when an extended fader has more than 34 free steps.
 */
#include "Harnix/Controllers/CCTRLSyncLfo.h"

#include <algorithm>
#include <cmath>

namespace {
// Looked up by the negated value less one, so the order is part of what a value means: -1 is
// "1/64t" and -34 is "28bars".
const char* const kNoteTexts[] = { "1/64t", "1/64", "1/64p", "1/32t", "1/32", "1/32p", "1/16t", "1/16", "1/16p", "1/8t",
    "1/8", "1/8p", "1/4t", "1/4", "1/4p", "1/2t", "1/2", "1/2p", "1/1t", "1/1", "1/1p", "1 bar", "2 bars", "3 bars",
    "4 bars", "5 bars", "6 bars", "8 bars", "10bars", "12bars", "16bars", "20bars", "24bars", "28bars" };
}

CCTRLSyncLfo::CCTRLSyncLfo(const char* name, const char* shortName, const char* unit, float minimumRate,
    float maximumRate, long freeSteps, CPROCPlugIn* owner, const char* format, long last, bool extended)
    : CCTRLController(name, shortName, unit, extended ? std::max(freeSteps, 34l) + freeSteps : freeSteps + 34, owner,
        false, format, last)
    , m_fMin(minimumRate)
    , m_fMax(maximumRate)
    , m_fDecades(1.0f)
    , m_fScale(1.0f)
    , m_fInverse(1.0f)
{
    // The logarithm needs positive rates. Without free steps both limits become 1 and m_fDecades
    // keeps its 1, which avoids dividing by zero later.
    if (freeSteps > 0) {
        m_fDecades = std::log10(maximumRate / minimumRate);
    } else {
        m_fMin = m_fMax = 1.0f;
    }
    // With 70 free steps the scale is 2, so each note takes two neighbouring positions.
    if (extended && freeSteps > 34) {
        m_fScale = static_cast<float>(freeSteps) / 35.0f;
        m_fInverse = 35.0f / static_cast<float>(freeSteps);
    }
    SetSpecialString("  DC  ", 0.0f);
    m_lType = 7;
    m_fPresetValue = m_fMin;
}

const char* CCTRLSyncLfo::NoteText(long k) { return k >= 1 && k <= 34 ? kNoteTexts[k - 1] : "32bars"; }

long CCTRLSyncLfo::FirstFreePosition() const { return static_cast<long>(35.0f * m_fScale) + 1; }

// Handles the free zone and passes the rest to MapFaderPosToValue, which calls back for the free
// zone. Both must test for zone 36 alike, or they would call each other without end.
long CCTRLSyncLfo::MapFaderPosToExactValue(long position, float& value)
{
    if (m_lRange > 0 && static_cast<long>(static_cast<float>(position) * m_fInverse) >= 36) {
        const long n = static_cast<long>(35.0f * m_fScale);
        // Unscaled with 100 free steps the range is 134 and the span 98: position 36 gives the
        // minimum rate and position 134 the maximum.
        const float span = static_cast<float>(m_lRange) - 35.0f * m_fScale - 1.0f;
        value = m_fMin
            * std::pow(10.0f, m_fDecades * (static_cast<float>(position) - static_cast<float>(n) - 1.0f) / span);
        return 1;
    }
    return MapFaderPosToValue(position, value);
}

long CCTRLSyncLfo::MapFaderPosToValue(long position, float& value)
{
    if (m_lRange <= 0) {
        value = m_fMin;
        return 1;
    }
    const float p = static_cast<float>(position);
    const long s = static_cast<long>(p * m_fInverse);
    if (s <= 34) {
        // Unscaled, position 0 gives floor(-35.5 + 0.5) = -35 and position 34 gives -1.
        value = std::floor(m_fInverse * (p - 35.5f * m_fScale) + 0.5f);
    } else if (s == 35) {
        value = 0.0f;
    } else {
        MapFaderPosToExactValue(position, value);
        value = RoundValue(value);
    }
    return 1;
}

long CCTRLSyncLfo::MapValueToFaderPos(float value, long& position)
{
    if (!std::isfinite(value))
        return 0;
    if (value <= 0.0f) {
        // The limit bounds the number before the cast to long. Half a scale step aims at the
        // middle of a note's positions: with scale 2, -34 gives 2 * 1 + 1 = 3, which reads back as
        // -34.
        const float v = std::max(value, -36.0f);
        position = std::max(0l, static_cast<long>(m_fScale * (v + 35.0f) + m_fScale / 2.0f));
    } else if (value < m_fMin) {
        // Below the slowest free rate: the slowest free rate.
        position = FirstFreePosition();
    } else if (value <= m_fMax) {
        const float span = static_cast<float>(m_lRange) - 35.0f * m_fScale - 1.0f;
        // Equal limits have no decades to divide by.
        position = m_fDecades == 0.0f
            ? FirstFreePosition()
            : SettlePosition(
                value, NearestPosition(std::log10(value / m_fMin) * span / m_fDecades + 35.0f * m_fScale + 1.0f));
    } else {
        position = m_lRange;
    }
    // Without free steps the first free position, 36, lies past the range of 34.
    position = std::min(position, static_cast<long>(m_lRange));
    return 1;
}

long CCTRLSyncLfo::GetValueString(char* buffer, int length, long position)
{
    float value = 0.0f;
    MapFaderPosToValue(position, value);
    if (value >= 0.0f) {
        char text[kTextSize];
        MakeValueString(text, value);
        return CopyText(text, buffer, length);
    }
    return CopyText(NoteText(static_cast<long>(-value)), buffer, length);
}

long CCTRLSyncLfo::GetUnitString(char* buffer, int length)
{
    // Uses the fader's present position, so the unit matches a value text only for that position.
    const long k = static_cast<long>(m_fInverse * static_cast<float>(GetFaderPosition()));
    if (k <= 35) {
        // Note values and DC carry no unit, so a pending suppression is used up here too.
        m_lUnitSuppressed = 0;
        return CopyText("", buffer, length);
    }
    return CCTRLController::GetUnitString(buffer, length);
}
