#pragma once
// A blend of a straight line and the power curve x^A between minimum and maximum.
#include "Harnix/Controllers/CCTRLController.h"

class CCTRLPoly : public CCTRLController {
public:
    CCTRLPoly(const char* name, const char* shortName, const char* unit, float minimum, float maximum, long exponent,
        long steps, CPROCPlugIn* owner, bool plusSign, const char* format, long last, float weight);

    long MapFaderPosToValue(long position, float& value) override;
    long MapValueToFaderPos(float value, long& position) override;
    long MapFaderPosToExactValue(long position, float& value) override;
    long GetValueString(char* buffer, int length, long position) override;

private:
    float UnroundedValue(long position) const;

    float m_fMin;
    float m_fMax;
    long m_lExponent;
    float m_fWeight;
};
