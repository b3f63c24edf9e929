#pragma once
// A check box "bypass effect" that sets the edited unit's bypass property.
#include "VORNv2/AUCarbonViewBase.h"
#include "VORNv2/AUPropertyControl.h"

class AUBypassEffect : public AUPropertyControl {
public:
    // At the location (window coordinates), as wide as it needs to be.
    AUBypassEffect(AUCarbonViewBase* view, Float32Point location, int width, int fontStyle = 0);

    void HandleControlChange() override;
};
