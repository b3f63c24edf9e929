/*
 * Fills a pop-up menu with the presets it is given and selects the unit's current one; a choice
 * sets the unit's current-preset property and then refreshes the view's controls. The menu index
 * doubles as the index into m_presets, so both must keep the same order.
 */
#include "VORNv2/AUVPresets.h"

#include "Audio/AudioUnitCalls.h"

#include <QComboBox>
#include <QLabel>

AUVPresets::AUVPresets(AUCarbonViewBase* view, const std::vector<AUPreset>& presets, Float32Point location,
    int labelWidth, int menuWidth, int)
    : AUPropertyControl(view)
{
    // The names are copied, so the entries do not depend on the caller's strings; a null name
    // becomes an empty one.
    for (const AUPreset& preset : presets)
        m_presets.push_back({ preset.presetNumber, preset.presetName ? preset.presetName : "" });
    auto* label = new QLabel("factory presets");
    label->setGeometry(
        static_cast<int>(location.x), static_cast<int>(location.y), labelWidth, label->sizeHint().height());
    auto* menu = new QComboBox;
    for (const Preset& preset : m_presets)
        menu->addItem(QString::fromStdString(preset.name));
    menu->setGeometry(
        static_cast<int>(location.x) + labelWidth, static_cast<int>(location.y), menuWidth, menu->sizeHint().height());

    // If no number matches, the menu stays on its first entry, which Qt selects when an item is
    // added to an empty menu.
    AUPreset current {};
    UInt32 size = sizeof current;
    if (AudioUnitGetProperty(
            view->GetEditAudioUnit(), kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0, &current, &size)
        == noErr)
        for (std::size_t i = 0; i < m_presets.size(); ++i)
            if (m_presets[i].number == current.presetNumber)
                menu->setCurrentIndex(static_cast<int>(i));
    SetControl(menu);
    view->EmbedControl(label);
    view->EmbedControl(menu);
}

void AUVPresets::HandleControlChange()
{
    auto* menu = qobject_cast<QComboBox*>(m_control.data());
    const int chosen = menu ? menu->currentIndex() : -1;
    if (chosen < 0 || chosen >= static_cast<int>(m_presets.size()))
        return;
    // The name is borrowed from m_presets, which outlives the call below.
    const AUPreset preset { m_presets[static_cast<std::size_t>(chosen)].number,
        m_presets[static_cast<std::size_t>(chosen)].name.c_str() };
    AudioUnitSetProperty(m_view->GetEditAudioUnit(), kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0,
        &preset, sizeof preset);
    // A preset can change many parameters at once, so the controls are all read anew.
    m_view->Update(true);
}
