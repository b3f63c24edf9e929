/*
 * Maps a fader through a weighted curve and back. UnroundedValue is the shared core: the exact
 * mapping returns it as it is, the normal one rounds and clamps it, and the blended inverse
 * searches it. The inverse ends in SettlePosition, apart from values at or beyond the limits that
 * are answered early.
 */
#include "Harnix/Controllers/CCTRLPoly.h"

#include <cmath>

CCTRLPoly::CCTRLPoly(const char* name, const char* shortName, const char* unit, float minimum, float maximum,
    long exponent, long steps, CPROCPlugIn* owner, bool plusSign, const char* format, long last, float weight)
    : CCTRLController(name, shortName, unit, steps, owner, plusSign, format, last)
    , m_fMin(minimum)
    , m_fMax(maximum)
    , m_lExponent(exponent)
    , m_fWeight(weight)
{
    m_lType = 3;
    m_fPresetValue = minimum;
}

float CCTRLPoly::UnroundedValue(long position) const
{
    if (m_lRange <= 0)
        return m_fMin;
    const float x = static_cast<float>(position) / static_cast<float>(m_lRange);
    if (m_fWeight == 0.0f)
        return m_fMin + (m_fMax - m_fMin) * std::pow(x, static_cast<float>(m_lExponent));
    // An exponent of 1 or less leaves power at x, and the blend becomes a straight line.
    float power = x;
    for (long i = 1; i < m_lExponent; ++i)
        power *= x;
    return m_fMin + (m_fMax - m_fMin) * (m_fWeight * x + (1.0f - m_fWeight) * power);
}

long CCTRLPoly::MapFaderPosToExactValue(long position, float& value)
{
    value = UnroundedValue(position);
    return 1;
}

long CCTRLPoly::MapFaderPosToValue(long position, float& value)
{
    value = m_lRange <= 0 ? m_fMin : ClampUpward(RoundValue(UnroundedValue(position)), m_fMin, m_fMax);
    return 1;
}

long CCTRLPoly::MapValueToFaderPos(float value, long& position)
{
    if (!std::isfinite(value))
        return 0;
    if (m_lRange <= 0 || value < m_fMin) {
        position = 0;
        return 1;
    }
    if (value > m_fMax) {
        position = m_lRange;
        return 1;
    }
    // Equal limits would divide by zero below.
    if (m_fMax == m_fMin) {
        position = 0;
        return 1;
    }
    // A pure power has a direct inverse: from 0 to 100 with exponent 2 and range 100, the value 25
    // gives the root of 0.25, position 50. Exponent 0 is taken as 1 to keep the division defined.
    if (m_fWeight == 0.0f) {
        const float y = (value - m_fMin) / (m_fMax - m_fMin);
        position = SettlePosition(value,
            NearestPosition(static_cast<float>(m_lRange)
                * std::pow(y, 1.0f / static_cast<float>(m_lExponent == 0 ? 1 : m_lExponent))));
        return 1;
    }
    // The blend is inverted by bisection, which relies on a rising curve: value stays between
    // lowerValue and upperValue until the two positions are neighbours. The nearer one is then
    // taken, the upper on a tie.
    long lower = 0;
    long upper = m_lRange;
    float lowerValue = m_fMin;
    float upperValue = m_fMax;
    while (upper - lower > 1) {
        const long middle = (lower + upper) / 2;
        const float v = UnroundedValue(middle);
        if (v == value) {
            position = SettlePosition(value, middle);
            return 1;
        }
        if (v < value) {
            lower = middle;
            lowerValue = v;
        } else {
            upper = middle;
            upperValue = v;
        }
    }
    position = SettlePosition(value, (value - lowerValue < upperValue - value) ? lower : upper);
    return 1;
}

long CCTRLPoly::GetValueString(char* buffer, int length, long position)
{
    if (position > m_lRange)
        return EmptyText(buffer, length);
    float value = m_fMin;
    if (m_lRange > 0) {
        MapFaderPosToValue(position, value);
        value = RoundValue(value);
    }
    return FinishValueText(value, buffer, length);
}
