#pragma once
// A level meter on the multiband editor's decibel scale: 0 dB at 143 pixels,
// −60 dB and below at 0, +30 dB and above at the full 188.
#include "Harnix/Dynamics/CDspMeter.h"

class CMBMeter : public CDspMeter {
public:
    float DBtoPixel(float dB) override;
    float MaxPixel() override { return 188.0f; }
};
