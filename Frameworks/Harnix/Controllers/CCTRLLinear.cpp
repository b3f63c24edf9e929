/*
 * Spreads values evenly over the fader and picks one of two paths at construction. Whole-number
 * scales use integer arithmetic and print without rounding; other scales round the exact value and
 * use the base class formatting. The reverse mapping serves both, with SettlePosition correcting
 * its estimate.
 */
#include "Harnix/Controllers/CCTRLLinear.h"

#include <cmath>
#include <cstdio>

CCTRLLinear::CCTRLLinear(const char* name, const char* shortName, const char* unit, float minimum, float maximum,
    long steps, CPROCPlugIn* owner, bool plusSign, const char* format, long last)
    : CCTRLController(name, shortName, unit, steps, owner, plusSign, format, last)
    , m_fMin(minimum)
    , m_fMax(maximum)
    , m_lIntMin(std::lround(minimum))
    , m_lIntMax(std::lround(maximum))
{
    m_lType = 1;
    m_fPresetValue = minimum;
    // Both ends and the step must be whole: 0 to 100 in 50 steps qualifies with step 2, while 0 to
    // 10 in 4 steps gives 2.5 against an integer 2 and does not. Testing steps first avoids a
    // division by zero.
    if (steps >= 1 && static_cast<float>(m_lIntMin) == minimum && static_cast<float>(m_lIntMax) == maximum)
        m_bInteger
            = (maximum - minimum) / static_cast<float>(steps) == static_cast<float>((m_lIntMax - m_lIntMin) / steps);
    if (minimum == 0.0f && maximum == 0.0f && steps == 0)
        m_ulFlags |= kFlagEmptyLinear;
}

long CCTRLLinear::MapFaderPosToExactValue(long position, float& value)
{
    // Must come first, because IntegerValue and the last branch divide by the range.
    if (m_lRange <= 0)
        value = m_fMin;
    else if (m_bInteger)
        value = static_cast<float>(IntegerValue(position));
    else
        value = m_fMin + (m_fMax - m_fMin) * static_cast<float>(position) / static_cast<float>(m_lRange);
    return 1;
}

long CCTRLLinear::MapFaderPosToValue(long position, float& value)
{
    MapFaderPosToExactValue(position, value);
    if (m_lRange > 0 && !m_bInteger)
        value = ClampBetween(RoundValue(value), m_fMin, m_fMax);
    return 1;
}

long CCTRLLinear::MapValueToFaderPos(float value, long& position)
{
    if (!std::isfinite(value))
        return 0;
    if (m_lRange <= 0) {
        position = 0;
        return 1;
    }
    // The maximum may lie below the minimum, so the end tests swap direction: on a scale from 10
    // down to 0, 12 is beyond the minimum and gives position 0.
    const bool rising = m_fMin < m_fMax;
    const bool beyondMin = rising ? value < m_fMin : value > m_fMin;
    const bool beyondMax = rising ? value > m_fMax : value < m_fMax;
    if (beyondMin)
        position = 0;
    else if (beyondMax || m_fMax == m_fMin)
        position = m_fMax == m_fMin ? 0 : m_lRange;
    else
        position = SettlePosition(
            value, NearestPosition((value - m_fMin) / (m_fMax - m_fMin) * static_cast<float>(m_lRange)));
    return 1;
}

long CCTRLLinear::GetValueString(char* buffer, int length, long position)
{
    if (position > m_lRange)
        return EmptyText(buffer, length);
    if (m_bInteger) {
        const long v = IntegerValue(position);
        char text[kTextSize];
        // This path bypasses MakeValueString, so it handles the special text and the unit flag
        // itself.
        if (m_lSpecial && static_cast<float>(v) == m_fSpecialValue) {
            CopyText(m_szSpecialText, text, sizeof text);
            m_lUnitSuppressed = 1;
        } else {
            std::snprintf(text, sizeof text, "%i", static_cast<int>(v));
        }
        AdjustValueString(text, buffer, length);
        return 1;
    }
    float value = m_fMin;
    if (m_lRange > 0)
        MapFaderPosToValue(position, value);
    return FinishValueText(value, buffer, length);
}
