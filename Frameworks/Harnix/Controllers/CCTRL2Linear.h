/*
 * Declares a controller whose fader changes slope once, at a break set on construction and shared
 * by both mapping directions.
 */
#pragma once
// Two linear segments that meet at a middle value at a break position.
#include "Harnix/Controllers/CCTRLController.h"

class CCTRL2Linear : public CCTRLController {
public:
    CCTRL2Linear(const char* name, const char* shortName, const char* unit, float minimum, float middle, float maximum,
        long breakPosition, long steps, CPROCPlugIn* owner, bool plusSign, const char* format, long last);

    long MapFaderPosToValue(long position, float& value) override;
    long MapValueToFaderPos(float value, long& position) override;
    long MapFaderPosToExactValue(long position, float& value) override;
    long GetValueString(char* buffer, int length, long position) override;

private:
    float m_fMin;
    float m_fMid;
    float m_fMax;
    // A fader position, not a value; at zero or below, the whole fader maps to the minimum.
    long m_lBreak;
};
