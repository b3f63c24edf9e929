/*
 * Spaces values by equal ratios, so equal fader moves multiply the value by the same factor. The
 * span in decades is computed once at construction and used in both directions; rounding and text
 * follow the base class.
 */
#include "Harnix/Controllers/CCTRLLog.h"

#include <cassert>
#include <cmath>

CCTRLLog::CCTRLLog(const char* name, const char* shortName, const char* unit, float minimum, float maximum, long steps,
    CPROCPlugIn* owner, bool plusSign, const char* format, long last)
    : CCTRLController(name, shortName, unit, steps, owner, plusSign, format, last)
    , m_fMin(minimum)
    , m_fMax(maximum)
    , m_fDecades(std::log10(maximum / minimum))
{
    // Builds with NDEBUG drop this check, so callers must pass positive ends themselves; the
    // logarithm above depends on it.
    assert(minimum > 0.0f && maximum > 0.0f && "a logarithmic controller needs a positive range");
    m_lType = 5;
    m_fPresetValue = minimum;
}

long CCTRLLog::MapFaderPosToExactValue(long position, float& value)
{
    // From 20 to 20000 is 3 decades: with range 300, position 100 gives 20 * 10^1 = 200.
    value = m_lRange <= 0
        ? m_fMin
        : m_fMin * std::pow(10.0f, m_fDecades * static_cast<float>(position) / static_cast<float>(m_lRange));
    return 1;
}

long CCTRLLog::MapFaderPosToValue(long position, float& value)
{
    MapFaderPosToExactValue(position, value);
    if (m_lRange > 0)
        value = ClampUpward(RoundValue(value), m_fMin, m_fMax);
    return 1;
}

long CCTRLLog::MapValueToFaderPos(float value, long& position)
{
    if (!std::isfinite(value))
        return 0;
    // With a positive minimum this also catches zero and negative values before they reach the
    // logarithm.
    if (m_lRange <= 0 || value < m_fMin)
        position = 0;
    else if (value > m_fMax)
        position = m_lRange;
    else
        position = m_fDecades == 0.0f
            ? 0
            : SettlePosition(
                value, NearestPosition(std::log10(value / m_fMin) * static_cast<float>(m_lRange) / m_fDecades));
    return 1;
}

long CCTRLLog::GetValueString(char* buffer, int length, long position)
{
    // Without a range there is no text, though the mapping itself would answer the minimum.
    if (m_lRange <= 0 || position > m_lRange)
        return EmptyText(buffer, length);
    float value = m_fMin;
    MapFaderPosToValue(position, value);
    return FinishValueText(value, buffer, length);
}
