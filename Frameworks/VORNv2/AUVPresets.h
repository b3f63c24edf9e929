#pragma once
// The factory presets of the edited unit as a pop-up menu after the label
// "factory presets": choosing one makes it the unit's current preset and
// brings the view's controls up to date.
#include "VORNv2/AUCarbonViewBase.h"
#include "VORNv2/AUPropertyControl.h"

#include <string>
#include <vector>

class AUVPresets : public AUPropertyControl {
public:
    // At the location (window coordinates) with the label and the menu as wide as given.
    AUVPresets(AUCarbonViewBase* view, const std::vector<AUPreset>& presets, Float32Point location, int labelWidth,
        int menuWidth, int fontStyle = 0);

    void HandleControlChange() override;

private:
    struct Preset {
        SInt32 number;
        std::string name;
    };
    std::vector<Preset> m_presets;
};
