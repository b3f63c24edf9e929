/*
 * Maps a fader to values of both signs around a centre position that is exactly 0. Each half runs
 * its own power curve over the same magnitudes, and a reversed half swaps its inner and outer
 * ends. MapFaderPosToExactValue holds the curve, MapFaderPosToValue rounds and limits its result,
 * and MapValueToFaderPos works out a position from the magnitude and hands it to SettlePosition.
 */
#include "Harnix/Controllers/CCTRLPoly2.h"

#include <cmath>

CCTRLPoly2::CCTRLPoly2(const char* name, const char* shortName, const char* unit, float minimum, float maximum,
    float exponent, long steps, CPROCPlugIn* owner, bool plusSign, const char* format, long last)
    : CCTRLPoly2(name, shortName, unit, minimum, maximum, exponent, steps, false, false, owner, plusSign, format, last)
{
}

// The centre is half the steps, rounded up for odd counts: 100 gives 50 and 101 gives 51. The sign
// depends on the whole part of the exponent.
CCTRLPoly2::CCTRLPoly2(const char* name, const char* shortName, const char* unit, float minimum, float maximum,
    float exponent, long steps, bool reverseUpper, bool reverseLower, CPROCPlugIn* owner, bool plusSign,
    const char* format, long last)
    : CCTRLController(name, shortName, unit, steps, owner, plusSign, format, last)
    , m_fMin(minimum)
    , m_fMax(maximum)
    , m_fExponent(exponent)
    , m_bReverseUpper(reverseUpper)
    , m_bReverseLower(reverseLower)
    , m_lCentre(static_cast<long>(static_cast<float>(steps) * 0.5f + 0.5f))
    , m_fSign(static_cast<long>(exponent) % 2 != 0 ? -1.0f : 1.0f)
{
    m_lType = 4;
    m_fPresetValue = minimum;
}

long CCTRLPoly2::MapFaderPosToExactValue(long position, float& value)
{
    if (m_lRange <= 0) {
        value = m_fMin;
        return 1;
    }
    if (position == m_lCentre) {
        value = 0.0f;
        return 1;
    }
    // Two less than the range, so that each half starts at the minimum and ends at the maximum.
    // With range 100 and centre 50, position 51 gives 2 * 0 / 98 = 0 and position 100 gives 2 * 49
    // / 98 = 1.
    const float span = static_cast<float>(m_lRange - 2);
    if (position > m_lCentre) {
        const long d = m_bReverseUpper ? m_lRange + 1 - position : position - m_lCentre;
        value = m_fMin + (m_fMax - m_fMin) * std::pow(2.0f * static_cast<float>(d - 1) / span, m_fExponent);
    } else {
        // Here d is negative, so the base of the power is zero or below; m_fSign cancels the sign
        // an odd exponent keeps. Reversed with range 100, position 0 gives d = -1, the negated
        // minimum, and position 49 gives -50, the negated maximum.
        const long d = m_bReverseLower ? 2 * m_lCentre - 1 - m_lRange - position : position - m_lCentre;
        value = -m_fMin - m_fSign * (m_fMax - m_fMin) * std::pow(2.0f * static_cast<float>(d + 1) / span, m_fExponent);
    }
    return 1;
}

long CCTRLPoly2::MapFaderPosToValue(long position, float& value)
{
    MapFaderPosToExactValue(position, value);
    if (m_lRange <= 0 || position == m_lCentre)
        return 1;
    float v = RoundValue(value);
    // Rounding may push a value past its limits, so each sign is held to its own half.
    if (v > 0.0f)
        v = ClampBetween(v, m_fMin, m_fMax);
    else if (v < 0.0f)
        v = ClampBetween(v, -m_fMax, -m_fMin);
    // A range of 2 makes the span 0 and the exact value 0 / 0; whatever is not finite leaves as 0.
    value = std::isfinite(v) ? v : 0.0f;
    return 1;
}

long CCTRLPoly2::MapValueToFaderPos(float value, long& position)
{
    if (!std::isfinite(value))
        return 0;
    if (m_lRange <= 0) {
        position = 0;
        return 1;
    }
    if (value == 0.0f) {
        position = m_lCentre;
        return 1;
    }
    // Magnitudes outside the curve's range take its nearest end.
    const float magnitude = ClampBetween(std::fabs(value), m_fMin, m_fMax);
    // Equal limits would give 0 / 0 here.
    const float y = m_fMax == m_fMin ? 0.0f : std::pow((magnitude - m_fMin) / (m_fMax - m_fMin), 1.0f / m_fExponent);
    const float r = static_cast<float>(m_lRange);
    float p;
    if (value > 0.0f) {
        p = r / 2.0f + r * y / 2.0f + 1.0f;
        // Mirrors the half: with range 100 and centre 50, the minimum moves from position 51 to
        // 151 - 51 = 100.
        if (m_bReverseUpper)
            p = static_cast<float>(m_lRange + m_lCentre + 1) - p;
    } else {
        p = r / 2.0f - r * y / 2.0f - 1.0f;
        if (m_bReverseLower)
            p = static_cast<float>(m_lCentre - 1) - p;
    }
    position = SettlePosition(value, NearestPosition(p));
    return 1;
}

long CCTRLPoly2::GetValueString(char* buffer, int length, long position)
{
    if (position > m_lRange)
        return EmptyText(buffer, length);
    float value = 0.0f;
    MapFaderPosToValue(position, value);
    char text[kTextSize];
    if (value == 0.0f)
        CopyText(m_bReverseUpper || m_bReverseLower ? "OFF" : "0.0", text, sizeof text);
    else
        MakeValueString(text, value);
    AdjustValueString(text, buffer, length);
    return 1;
}

// Follows the controller's current value, not a position passed in, so the zero text stands
// without a unit.
long CCTRLPoly2::GetUnitString(char* buffer, int length)
{
    float value = 0.0f;
    GetValue(value);
    if (value == 0.0f)
        return CopyText("", buffer, length);
    return CCTRLController::GetUnitString(buffer, length);
}
