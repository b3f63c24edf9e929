#pragma once
// The framework's test effect with an editor: nine controllers and an editor
// declared as rows (faders, a knob, a two-thumb and a mirror fader, buttons in
// a radio group, a popup and a value field) on a background of the image table.
// It records what the editor base calls on it.
#include "Harnix/Editors/EditorDescription.h"
#include "Harnix/PlugIn/CFXGraphPlugIn.h"
#include "Harnix/PlugIn/EffectDescription.h"

#include <utility>
#include <vector>

class TestEditorShell : public CFXGraphPlugIn {
public:
    enum : int { kDrive = 1, kTone, kOutput, kMode, kMix, kLow, kHigh, kWidth, kMonitor };
    // Control ids of the standard editor.
    enum : int {
        kDriveFader = 10,
        kToneKnob = 12,
        kOutputFader = 14,
        kModePopup = 16,
        kBandSlider = 20,
        kWidthSlider = 24,
        kMonitorButton = 26,
        kModeGroup = 30,
        kMixEdit = 31
    };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();
    // An editor of `controls` knobs and value fields bound to as many controllers, for load tests.
    static EffectDescription ManyControllers(int controls);
    static EditorDescription ManyControls(int controls);

    explicit TestEditorShell(
        const EditorDescription& editor = Editor(), const EffectDescription& description = Description());

    long OnSetup() override;
    void OnExecute(bool) override { }
    void OnCreateEditor() override;
    void OnOpenEditor() override { ++openCount; }
    void OnSync(int controller, int slot) override { syncs.emplace_back(controller, slot); }
    void OnIdleTime() override { ++idleCount; }
    void OnPopUpMenu(long item) override { popupItems.push_back(item); }
    void OnLogoClick() override { ++logoClicks; }

    int createCount = 0;
    int openCount = 0;
    int idleCount = 0;
    int logoClicks = 0;
    std::vector<long> popupItems;
    std::vector<std::pair<int, int>> syncs;

private:
    const EditorDescription& m_editor;
    const EffectDescription& m_description;
};
