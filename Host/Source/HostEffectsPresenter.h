#pragma once
// The rules of the host's effects window: the effect chooser, the row whose effects are shown
// (the master row or one of the song's rows), that row's effects with the one chosen, and the
// presets of the chosen effect. Effects are added, removed and given presets through the song's
// document, as undoable edits. It is the panel the chooser inserts into and the controller of
// the effects' preset managers. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Document/LoopEffect.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "Morvena/EffectChooser.h"
#include "Morvena/LoopEffectPresetManager.h"

class HostDocument;
class LoopRow;

class HostEffectsPresenter : public EffectChooser::Panel, public LoopEffectPresetManager::Controller {
public:
    // One entry of the preset menu: a heading, or a preset to choose.
    struct PresetItem {
        std::string title;
        std::optional<LoopEffect::Preset> preset;
        // Folders of user presets above it.
        int depth = 0;
        bool current = false;
    };

    HostEffectsPresenter();
    ~HostEffectsPresenter() override;
    HostEffectsPresenter(const HostEffectsPresenter&) = delete;
    HostEffectsPresenter& operator=(const HostEffectsPresenter&) = delete;

    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }
    void setWindow(QWidget* window) { m_window = window; }

    // Shows the document's chosen row (else its master row); null shows nothing.
    void bindToDocument(HostDocument* document);
    HostDocument* document() const { return m_document.get(); }
    // The list of effects follows the component registry as it is now.
    void reload();

    // "Master Effects" first, then the song's rows.
    std::vector<std::string> rowTitles() const;
    int currentRowIndex() const;
    void chooseRow(int index);

    std::vector<std::string> effectNames() const;
    int chosenEffect() const { return m_chosenEffect; }
    void chooseEffect(int index);
    LoopEffect* chosenEffectObject() const;
    void removeChosenEffect();

    std::vector<PresetItem> presetItems() const;
    void choosePreset(const LoopEffect::Preset& preset);
    void beginSavePreset();
    void beginManagePresets();
    // The effect's preset manager, made (and told the effect's stored preset) when it has none.
    LoopEffectPresetManager* presetManagerOf(LoopEffect* effect);

    // EffectChooser::Panel.
    void addEffect(LoopEffect* effect, AudioUnitInfo* info, int index, bool checkForDuplicates) override;
    LoopRow* currentRow() const override { return m_row; }
    // LoopEffectPresetManager::Controller.
    EffectChooser* effectChooser() const override { return m_chooser.get(); }
    QWidget* window() const override { return m_window; }

private:
    void bindToRow(LoopRow* row);
    void changed();

    foundation::Ref<EffectChooser> m_chooser;
    foundation::Ref<HostDocument> m_document;
    LoopRow* m_row = nullptr;
    int m_chosenEffect = -1;
    QWidget* m_window = nullptr;
    std::function<void()> m_changeHandler;
    std::vector<foundation::ObserverToken> m_observers;
};
