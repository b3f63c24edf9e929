#pragma once
// The effect editors' fader with one thumb on one track.
#include "Strennic/Controls/GSliderLinear.h"

class GFXSliderLinear : public GSliderLinear {
public:
    GFXSliderLinear(GView* parent, const TInfo& info)
        : GSliderLinear(parent, info, 1)
    {
    }
};
