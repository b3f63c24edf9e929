/*
 * Bends a fader with a ratio of two linear terms, which can be solved for x, so both directions
 * are direct formulas without a search. The normal mapping is the exact one, rounded and clamped.
 */
#include "Harnix/Controllers/CCTRLShape.h"

#include <cmath>

// A shape of -1 or less would let the denominator k x + 1 reach zero within the fader's travel, so
// it becomes 0, a straight line.
CCTRLShape::CCTRLShape(const char* name, const char* shortName, const char* unit, float minimum, float maximum,
    float shape, long steps, CPROCPlugIn* owner, bool plusSign, const char* format, long last)
    : CCTRLController(name, shortName, unit, steps, owner, plusSign, format, last)
    , m_fMin(minimum)
    , m_fMax(maximum)
    , m_fShape(shape > -1.0f ? shape : 0.0f)
{
    m_lType = 8;
    m_fPresetValue = minimum;
}

long CCTRLShape::MapFaderPosToExactValue(long position, float& value)
{
    if (m_lRange <= 0) {
        value = m_fMin;
        return 1;
    }
    const float x = static_cast<float>(position) / static_cast<float>(m_lRange);
    // With k = 2 the halfway position gives 0.5 * 3 / 2 = 0.75.
    const float g = x * (m_fShape + 1.0f) / (m_fShape * x + 1.0f);
    value = m_fMin + (m_fMax - m_fMin) * g;
    return 1;
}

long CCTRLShape::MapFaderPosToValue(long position, float& value)
{
    MapFaderPosToExactValue(position, value);
    if (m_lRange > 0)
        value = ClampUpward(RoundValue(value), m_fMin, m_fMax);
    return 1;
}

long CCTRLShape::MapValueToFaderPos(float value, long& position)
{
    if (!std::isfinite(value))
        return 0;
    // Equal limits are caught here because the next branch divides by their difference.
    if (m_lRange <= 0 || value < m_fMin || m_fMax == m_fMin)
        position = 0;
    else if (value > m_fMax)
        position = m_lRange;
    else {
        const float y = (value - m_fMin) / (m_fMax - m_fMin);
        // The bend solved for x: k = 2 and y = 0.75 give 0.75 / (3 - 1.5) = 0.5.
        const float x = y / (m_fShape + 1.0f - m_fShape * y);
        position = SettlePosition(value, NearestPosition(x * static_cast<float>(m_lRange)));
    }
    return 1;
}

long CCTRLShape::GetValueString(char* buffer, int length, long position)
{
    // A fader without range shows no text, although its value still reads as the minimum.
    if (m_lRange <= 0 || position > m_lRange)
        return EmptyText(buffer, length);
    float value = m_fMin;
    MapFaderPosToValue(position, value);
    return FinishValueText(ClampUpward(value, m_fMin, m_fMax), buffer, length);
}
