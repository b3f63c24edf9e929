/*
 * Declares a two-sided power curve whose halves share one pair of limits and one exponent; the
 * shorter constructor leaves both halves unreversed.
 */
#pragma once
// A bipolar curve: 0 at the centre position, minimum ... maximum above it and
// their negatives below it, each half optionally reversed.
#include "Harnix/Controllers/CCTRLController.h"

class CCTRLPoly2 : public CCTRLController {
public:
    CCTRLPoly2(const char* name, const char* shortName, const char* unit, float minimum, float maximum, float exponent,
        long steps, CPROCPlugIn* owner, bool plusSign, const char* format, long last);
    CCTRLPoly2(const char* name, const char* shortName, const char* unit, float minimum, float maximum, float exponent,
        long steps, bool reverseUpper, bool reverseLower, CPROCPlugIn* owner, bool plusSign, const char* format,
        long last);

    long MapFaderPosToValue(long position, float& value) override;
    long MapValueToFaderPos(float value, long& position) override;
    long MapFaderPosToExactValue(long position, float& value) override;
    long GetValueString(char* buffer, int length, long position) override;
    long GetUnitString(char* buffer, int length) override;

private:
    float m_fMin;
    float m_fMax;
    float m_fExponent;
    bool m_bReverseUpper;
    bool m_bReverseLower;
    // Fixed at construction from the step count; the position that reads exactly 0 and splits the
    // halves.
    long m_lCentre;
    // -1 when the whole part of the exponent is odd, otherwise 1; keeps the lower half negative
    // for either parity.
    float m_fSign;
};
