/*
 * Declares a one-parameter bend that can be undone by formula, with the usual mappings in both
 * directions.
 */
#pragma once
// A hyperbolic bend x (k + 1) / (k x + 1) from minimum to maximum.
#include "Harnix/Controllers/CCTRLController.h"

class CCTRLShape : public CCTRLController {
public:
    CCTRLShape(const char* name, const char* shortName, const char* unit, float minimum, float maximum, float shape,
        long steps, CPROCPlugIn* owner, bool plusSign, const char* format, long last);

    long MapFaderPosToValue(long position, float& value) override;
    long MapValueToFaderPos(float value, long& position) override;
    long MapFaderPosToExactValue(long position, float& value) override;
    long GetValueString(char* buffer, int length, long position) override;

private:
    float m_fMin;
    float m_fMax;
    // Above 0 lifts the middle of the travel, between -1 and 0 lowers it, 0 is straight.
    float m_fShape;
};
