#pragma once
// The host program's effects window: the rows of the song (the master row first), the effect
// chooser, the effects of the chosen row with the presets of the chosen effect, and the buttons
// that remove an effect, save a preset and manage the presets. The rules are the
// HostEffectsPresenter's; every action runs through the action boundary.
#include <QWidget>

class EffectChooserView;
class HostEffectsPresenter;
class QComboBox;
class QListWidget;
class QPushButton;

class HostEffectsWindow : public QWidget {
public:
    explicit HostEffectsWindow(HostEffectsPresenter& presenter);
    ~HostEffectsWindow() override;

    void refresh();

    QComboBox* rowPopup() const { return m_rowPopup; }
    EffectChooserView* chooserView() const { return m_chooser; }
    QListWidget* effectList() const { return m_effects; }
    QComboBox* presetPopup() const { return m_presetPopup; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* savePresetButton() const { return m_savePreset; }
    QPushButton* managePresetsButton() const { return m_managePresets; }

private:
    void perform(const char* action, const std::function<void()>& body);

    HostEffectsPresenter& m_presenter;
    QComboBox* m_rowPopup;
    EffectChooserView* m_chooser;
    QListWidget* m_effects;
    QComboBox* m_presetPopup;
    QPushButton* m_remove;
    QPushButton* m_savePreset;
    QPushButton* m_managePresets;
    bool m_refreshing = false;
};
