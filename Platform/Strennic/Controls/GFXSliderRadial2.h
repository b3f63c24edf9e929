#pragma once
// A knob with two handles (elements 0 and 1), each with its own radius and angles.
#include "Strennic/Controls/GSliderRadial.h"

class GFXSliderRadial2 : public GSliderRadial {
public:
    GFXSliderRadial2(GView* parent, const TInfo& info)
        : GSliderRadial(parent, info, 2)
    {
    }
};
