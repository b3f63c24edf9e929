/*
 * Declares the overrides that take a fader position to a value or exact value, a value back to a
 * position and a position to text, working from the two bounds and a decade count.
 */
#pragma once
// Positions spread evenly over the decades from minimum to maximum (both positive).
#include "Harnix/Controllers/CCTRLController.h"

class CCTRLLog : public CCTRLController {
public:
    CCTRLLog(const char* name, const char* shortName, const char* unit, float minimum, float maximum, long steps,
        CPROCPlugIn* owner, bool plusSign, const char* format, long last);

    long MapFaderPosToValue(long position, float& value) override;
    long MapValueToFaderPos(float value, long& position) override;
    long MapFaderPosToExactValue(long position, float& value) override;
    long GetValueString(char* buffer, int length, long position) override;

private:
    float m_fMin;
    float m_fMax;
    float m_fDecades;
};
