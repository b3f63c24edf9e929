#pragma once
// The level meter's bar scale: 217 pixels that grow with the level, 1 pixel at
// -60 dB, 97 at -20, 121 at -12 and the whole bar at full scale.
#include "Harnix/Dynamics/CDspMeter.h"

class CLMMeter : public CDspMeter {
public:
    float DBtoPixel(float dB) override;
    float MaxPixel() override { return 217.0f; }
};
