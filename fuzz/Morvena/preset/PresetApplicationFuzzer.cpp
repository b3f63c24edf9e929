// Input: the bytes of a user preset file. They are written into the preset folder of each of two
// wrapped effects on a track of a song bound to the real engine on the device without sound, and
// chosen as each effect's preset, as the effect panel's preset menu does. The preset is applied
// whole or refused with an alert naming the file and a reason; either way the song then saved must
// read again with every effect parameter a finite number. Each effect starts each input from the
// state it had when it was made, so that a finding replays from its input alone.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AudioHardware.h"
#include "Audio/AudioUnitCalls.h"
#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopRow.h"
#include "Document/SongArchive.h"
#include "Foundation/Exception.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "Foundation/PropertyList.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Morvena/EffectChooser.h"
#include "Morvena/EffectUtilities.h"
#include "Morvena/LoopEffectPresetManager.h"
#include "Morvena/PresetFolders.h"
#include "UI/Dialogs/ScriptedDialogService.h"

namespace {

namespace fs = std::filesystem;

struct Effect {
    LoopEffect* effect = nullptr;
    foundation::Ref<LoopEffectPresetManager> presets;
    std::unique_ptr<foundation::PropertyList> madeState; // the unit's settings as it was made
    fs::path file; // the fuzzed preset in the effect's user folder
};

std::unique_ptr<foundation::PropertyList> classInfoOf(AudioUnit unit)
{
    foundation::PropertyList* state = nullptr;
    UInt32 size = sizeof state;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) != noErr)
        return nullptr;
    return std::unique_ptr<foundation::PropertyList>(state);
}

void requireFiniteParameters(const LoopModel& song, const char* where)
{
    for (std::uint32_t r = 0; r < song.numberOfRows(); ++r) {
        LoopRow* row = song.rowAtIndex(r);
        for (std::uint32_t e = 0; row && e < row->numberOfEffects(); ++e) {
            LoopParameterList* list = row->effectAtIndex(e)->parameters();
            for (std::uint32_t p = 0; list && p < list->numberOfParameters(); ++p)
                if (!std::isfinite(list->parameterAtIndex(p)->value())) {
                    std::fprintf(stderr, "%s: a parameter is not a finite number\n", where);
                    std::abort();
                }
        }
    }
}

struct Host : LoopEffectPresetManager::Controller {
    ui::ScriptedDialogService dialogs;
    foundation::Ref<Configuration> configuration;
    foundation::Ref<MiddleMan> middleMan;
    foundation::Ref<LoopModel> song;
    foundation::Ref<EffectChooser> chooser;
    std::vector<Effect> effects;

    Host()
    {
        char folder[] = "/tmp/preset-fuzz-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        ::setenv("XDG_DATA_HOME", folder, 1);
        ::setenv("XDG_DATA_DIRS", (std::string(folder) + "/none").c_str(), 1);
        AudioHardware::Shared().SetNullDeviceIsDefault(true);
        configuration = Configuration::create();
        middleMan = MiddleMan::create();
        foundation::HostServices::setConfiguration(configuration.get());
        foundation::HostServices::setMiddleMan(middleMan.get());
        configuration->setMiddleMan(middleMan.get());
        song = LoopModel::create();
        song->createPattern("Main", 0);
        song->createRowWithName("Track", 0);
        configuration->setCurrentModel(song.get());
        chooser = EffectChooser::create();
        chooser->findEffects();
        // Two wrapped effects of the program's own: a chorus and a tape delay.
        for (const auto& [subtype, name] : { std::pair { 145u, "Chorus" }, std::pair { 147u, "Tape Delay" } }) {
            const ComponentDescription description { kAudioUnitType_Effect, subtype, FourCharCode("ZRBK"), 0, 0 };
            foundation::Ref<LoopEffect> made = LoopEffect::create(name, description);
            song->rowAtIndex(0)->appendEffect(made.get());
            EffectUtilities::makeEngineEffect(made.get());
            EffectUtilities::synchronizeWithEngine(made.get());
            Effect effect;
            effect.effect = made.get();
            effect.presets = LoopEffectPresetManager::create(made.get(), this);
            made->setPresetManager(effect.presets.get());
            const loop::IEngineEffectRef engine = EffectUtilities::engineEffect(made.get());
            const std::optional<fs::path> presetFolder = effect.presets->userPresetFolder();
            if (!engine || !engine->getAudioUnit() || !presetFolder)
                std::abort(); // the effects are missing: the target would test nothing
            effect.madeState = classInfoOf(engine->getAudioUnit());
            fs::create_directories(*presetFolder);
            effect.file = *presetFolder / "Fuzzed.aupreset";
            effects.push_back(std::move(effect));
        }
    }

    AudioUnitInfo* audioUnitInfoForEffect(const LoopEffect* effect) const override
    {
        return chooser->audioUnitInfoForEffect(effect);
    }
    QWidget* window() const override { return nullptr; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
    ::setenv("TESSARYN_MIDI_BACKEND", "loopback", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    foundation::ThreadKindMark mainThread(foundation::ThreadKind::Main);
    static Host* host = new Host; // lives as long as the process: the engine's threads outlive any input
    for (Effect& effect : host->effects) {
        if (std::FILE* file = std::fopen(effect.file.c_str(), "wb")) {
            std::fwrite(data, 1, size, file);
            std::fclose(file);
        }
        // Back to the state the unit was made with, and no preset chosen.
        if (effect.madeState) {
            const foundation::PropertyList* pointer = effect.madeState.get();
            AudioUnitSetProperty(EffectUtilities::engineEffect(effect.effect)->getAudioUnit(),
                kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &pointer, sizeof pointer);
        }
        effect.effect->setPreset(LoopEffect::Preset(std::int32_t(-1)));
        effect.presets->updateParameters();

        const std::size_t alerts = host->dialogs.alerts().size();
        const LoopEffect::Preset chosen(effect.file.string());
        effect.presets->setCurrentPreset(chosen);
        if (!(effect.effect->preset() == chosen)) {
            // Refused: said in an alert that names the file and why.
            if (host->dialogs.alerts().size() != alerts + 1
                || host->dialogs.alerts().back().message.find(effect.file.string()) == std::string::npos) {
                std::fprintf(stderr, "a refused preset was not told with its file and reason\n");
                std::abort();
            }
        }
        while (host->dialogs.answerPendingSheet(ui::kAlertDefaultReturn)) { }
    }
    foundation::MainThread::pumped().pump();
    requireFiniteParameters(*host->song, "the song");

    const std::vector<std::uint8_t> saved = SongArchive::archivedData(*host->song);
    foundation::Ref<LoopModel> reopened;
    try {
        reopened = SongArchive::songWithData(saved);
    } catch (const foundation::Exception& exception) {
        std::fprintf(stderr, "the saved song cannot be read again: %s\n", exception.what());
        std::abort();
    }
    if (!reopened)
        std::abort();
    requireFiniteParameters(*reopened, "the song read again");
    return 0;
}
