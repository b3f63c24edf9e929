#pragma once
// What the effect-interface tests share: the host's Configuration and MiddleMan over the real
// engine on the device without sound, a song of a few rows bound to it, the test units, preset
// folders of the test's own, scripted dialogs, a controller for preset managers, and a host
// document that records the edits it is sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopRow.h"
#include "Foundation/Ref.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Morvena/EffectChooser.h"
#include "Morvena/EffectHostDocument.h"
#include "Morvena/LoopEffectPresetManager.h"
#include "Morvena/Tests/MorvenaTestUnits.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Dialogs/ScriptedDialogService.h"

namespace morvenatest {

using foundation::Ref;

inline constexpr OSType kWrapped = FourCharCode("ZRBK");
inline constexpr ComponentDescription kChorus { kAudioUnitType_Effect, 145, kWrapped, 0, 0 };
inline constexpr ComponentDescription kTapeDelay { kAudioUnitType_Effect, 147, kWrapped, 0, 0 };
inline constexpr ComponentDescription kPresetUnit { kAudioUnitType_Effect, kPresetSubtype, kPresetManufacturer, 0, 0 };

// Preset roots of the test's own: the user's data folder and two system data folders.
class PresetRoots {
public:
    PresetRoots();
    ~PresetRoots();
    std::filesystem::path user() const { return m_folder / "home" / "Audio/Presets"; }
    std::filesystem::path local() const { return m_folder / "local" / "Audio/Presets"; }
    std::filesystem::path network() const { return m_folder / "network" / "Audio/Presets"; }

private:
    testsupport::TemporaryDirectory m_folder;
    std::optional<std::string> m_oldHome;
    std::optional<std::string> m_oldDirs;
};

// The host's document as the effect interface sees it: each message is logged and nothing done.
// It makes itself the song's document while it lives.
class RecordingDocument : public foundation::Object, public EffectHostDocument {
public:
    explicit RecordingDocument(LoopModel* model);
    ~RecordingDocument() override;

    std::vector<std::string> log;

    void performAddEffect(LoopEffect* effect, LoopRow* row, int index) override;
    void performRemoveEffects(const std::vector<Ref<LoopEffect>>& effects, LoopRow* row) override;
    void performMoveEffect(LoopEffect* effect, LoopRow* row, int index) override;
    void performChangeEffectParameter(LoopParameter* parameter, float value) override;
    void performSetEffectPreset(LoopEffect* effect, const LoopEffect::Preset& preset) override;
    void performAutomateEffectParameter(LoopEffect* effect, LoopParameter* parameter, float tempo) override;
    void performUnautomateEffectParameter(LoopEffect* effect, LoopParameter* parameter) override;
    void startResetEffects(LoopModel* model) override;
    void endResetEffects(LoopModel* model) override;
    foundation::UndoManager* undoManager() override { return nullptr; }
    Configuration* configuration() override;
    std::string displayName() const override { return "Song"; }
    QWidget* mainWindow() const override { return nullptr; }

private:
    LoopModel* m_model;
};

class MorvenaRig : public testing::Test, public LoopEffectPresetManager::Controller {
protected:
    MorvenaRig();
    ~MorvenaRig() override;

    // The song's rows (three) have tracks once the song is bound.
    void bindSong();
    LoopRow* row(int index) const { return song->rowAtIndex(std::uint32_t(index)); }
    // The song's tempo everywhere.
    void setSongTempo(float tempo);
    // An effect appended to the row without a document, with its engine effect and parameters.
    LoopEffect* addEffect(LoopRow* row, const ComponentDescription& description, const std::string& name);
    // The engine effects in a row's track chain.
    unsigned engineEffectCount(int row) const;
    static LoopParameter* parameter(LoopEffect* effect, std::uint32_t index);
    // A parameter's value as the effect's unit holds it.
    static float unitValue(LoopEffect* effect, AudioUnitParameterID id);
    // Runs what was posted to the main thread (sheet answers among it).
    static void pump();
    // A preset manager for the effect, with this fixture as its controller.
    Ref<LoopEffectPresetManager> managerFor(LoopEffect* effect);

    EffectChooser* effectChooser() const { return chooser.get(); }
    AudioUnitInfo* audioUnitInfoForEffect(const LoopEffect* effect) const override
    {
        return chooser ? chooser->audioUnitInfoForEffect(effect) : nullptr;
    }
    QWidget* window() const override { return nullptr; }

    PresetRoots roots;
    ui::ScriptedDialogService dialogs;
    Ref<Configuration> configuration;
    Ref<MiddleMan> middleMan;
    Ref<LoopModel> song;
    Ref<EffectChooser> chooser;
};

} // namespace morvenatest
