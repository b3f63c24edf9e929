#pragma once
// Positions spread evenly from minimum to maximum; whole-number ranges whose
// step is a whole number are computed and shown as integers.
#include "Harnix/Controllers/CCTRLController.h"

class CCTRLLinear : public CCTRLController {
public:
    CCTRLLinear(const char* name, const char* shortName, const char* unit, float minimum, float maximum, long steps,
        CPROCPlugIn* owner, bool plusSign, const char* format, long last);

    long MapFaderPosToValue(long position, float& value) override;
    long MapValueToFaderPos(float value, long& position) override;
    long MapFaderPosToExactValue(long position, float& value) override;
    long GetValueString(char* buffer, int length, long position) override;

    bool IsInteger() const { return m_bInteger; }

private:
    long IntegerValue(long position) const { return m_lIntMin + ((m_lIntMax - m_lIntMin) / m_lRange) * position; }

    float m_fMin;
    float m_fMax;
    long m_lIntMin;
    long m_lIntMax;
    bool m_bInteger = false;
};
