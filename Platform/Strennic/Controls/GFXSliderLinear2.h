#pragma once
// A fader with two thumbs, each on its own track (slots 2 and 5), moving
// elements 0 and 1.
#include "Strennic/Controls/GSliderLinear.h"

class GFXSliderLinear2 : public GSliderLinear {
public:
    GFXSliderLinear2(GView* parent, const TInfo& info)
        : GSliderLinear(parent, info, 2)
    {
    }
};
