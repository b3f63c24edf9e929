#pragma once
// The effect editors' knob with one handle.
#include "Strennic/Controls/GSliderRadial.h"

class GFXSliderRadial : public GSliderRadial {
public:
    GFXSliderRadial(GView* parent, const TInfo& info)
        : GSliderRadial(parent, info, 1)
    {
    }
};
