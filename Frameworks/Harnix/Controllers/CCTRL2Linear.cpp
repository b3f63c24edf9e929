/*
 * Maps fader positions to values along two straight lines joined at the break, and values back to
 * positions. The exact mapping is the base: the shown value is its rounded, clamped form, and the
 * reverse direction estimates a position by algebra, then lets SettlePosition compare both forms
 * around it.
 */
#include "Harnix/Controllers/CCTRL2Linear.h"

#include <cmath>

CCTRL2Linear::CCTRL2Linear(const char* name, const char* shortName, const char* unit, float minimum, float middle,
    float maximum, long breakPosition, long steps, CPROCPlugIn* owner, bool plusSign, const char* format, long last)
    : CCTRLController(name, shortName, unit, steps, owner, plusSign, format, last)
    , m_fMin(minimum)
    , m_fMid(middle)
    , m_fMax(maximum)
    , m_lBreak(breakPosition)
{
    m_lType = 2;
    m_fPresetValue = minimum;
}

long CCTRL2Linear::MapFaderPosToExactValue(long position, float& value)
{
    if (m_lRange <= 0 || m_lBreak <= 0) {
        value = m_fMin;
        return 1;
    }
    const float p = static_cast<float>(position);
    // The break belongs to the lower line. With values 0, 10, 100, break 50 and range 100,
    // position 25 gives 5 and position 75 gives 10 + 90 * 25 / 50 = 55.
    if (position <= m_lBreak)
        value = m_fMin + (m_fMid - m_fMin) * p / static_cast<float>(m_lBreak);
    else
        value
            = m_fMid + (m_fMax - m_fMid) * (p - static_cast<float>(m_lBreak)) / static_cast<float>(m_lRange - m_lBreak);
    return 1;
}

long CCTRL2Linear::MapFaderPosToValue(long position, float& value)
{
    MapFaderPosToExactValue(position, value);
    // Rounding can step past an end value, so the clamp comes after it.
    if (m_lRange > 0 && m_lBreak > 0)
        value = ClampBetween(RoundValue(value), m_fMin, m_fMax);
    return 1;
}

long CCTRL2Linear::MapValueToFaderPos(float value, long& position)
{
    if (!std::isfinite(value))
        return 0;
    if (m_lRange <= 0 || m_lBreak <= 0) {
        position = 0;
        return 1;
    }
    // These tests rely on minimum <= middle <= maximum. Equal minimum and middle would divide by
    // zero, hence the explicit 0 below.
    if (value < m_fMin)
        position = 0;
    else if (value > m_fMax)
        position = m_lRange;
    else if (value <= m_fMid)
        position = SettlePosition(
            value, m_fMid == m_fMin ? 0 : NearestPosition((value - m_fMin) / (m_fMid - m_fMin) * m_lBreak));
    else
        position = SettlePosition(value,
            NearestPosition(static_cast<float>(m_lBreak)
                + (value - m_fMid) / (m_fMax - m_fMid) * static_cast<float>(m_lRange - m_lBreak)));
    return 1;
}

long CCTRL2Linear::GetValueString(char* buffer, int length, long position)
{
    float value = m_fMin;
    MapFaderPosToValue(position, value);
    return FinishValueText(value, buffer, length);
}
