// The user presets of an effect read again, as the effect panel does each time its preset pop-up
// opens, from a folder of 100 presets of the effect and one legal preset of 8 MB (a wrapped chorus
// on a track of a song bound to the engine on the device without sound). A keystroke is posted to
// a text field just before each scan: keystroke_ms is the longest time it then waited for the main
// thread (the window must answer within 100 ms). The presets listed must be the 100 ordinary ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>

#include "Audio/AudioHardware.h"
#include "Audio/AudioUnitCalls.h"
#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopRow.h"
#include "Foundation/HostServices.h"
#include "Foundation/PropertyListSerialization.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Morvena/EffectChooser.h"
#include "Morvena/EffectUtilities.h"
#include "Morvena/LoopEffectPresetManager.h"
#include "OutputCheck.h"

namespace {

namespace fs = std::filesystem;

constexpr int kOrdinaryPresets = 100;
constexpr std::size_t kHugePresetBytes = 8 * 1024 * 1024;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "preset-scan-benchmark";
    static char* argv[] = { name, nullptr };
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: at exit the window system's own statics go first, and an application torn
    // down after them crashes in its input devices.
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// The song with its chorus and the chorus's preset folder, made once.
struct Song : LoopEffectPresetManager::Controller {
    foundation::Ref<Configuration> configuration;
    foundation::Ref<MiddleMan> middleMan;
    foundation::Ref<LoopModel> song;
    foundation::Ref<EffectChooser> chooser;
    foundation::Ref<LoopEffectPresetManager> presets;
    std::set<std::string> ordinaryNames;

    Song()
    {
        static char folder[] = "/tmp/preset-scan-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        // The huge preset goes with the program.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        });
        ::setenv("XDG_DATA_HOME", folder, 1);
        ::setenv("XDG_DATA_DIRS", (std::string(folder) + "/none").c_str(), 1);
        ::setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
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
        const ComponentDescription chorus { kAudioUnitType_Effect, 145, FourCharCode("ZRBK"), 0, 0 };
        foundation::Ref<LoopEffect> effect = LoopEffect::create("Chorus", chorus);
        song->rowAtIndex(0)->appendEffect(effect.get());
        EffectUtilities::makeEngineEffect(effect.get());
        presets = LoopEffectPresetManager::create(effect.get(), this);

        const fs::path presetFolder = presets->userPresetFolder().value();
        fs::create_directories(presetFolder);
        foundation::PropertyList* state = nullptr;
        UInt32 size = sizeof state;
        if (AudioUnitGetProperty(EffectUtilities::engineEffect(effect.get())->getAudioUnit(),
                kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size)
            != noErr)
            std::abort();
        std::unique_ptr<foundation::PropertyList> owned(state);
        for (int i = 0; i < kOrdinaryPresets; ++i) {
            const std::string name = "Preset " + std::to_string(i);
            owned->set("name", name);
            foundation::PropertyListSerialization::writeFile(
                *owned, presetFolder / (name + ".aupreset"), foundation::PropertyListSerialization::Format::XML);
            ordinaryNames.insert(name);
        }
        owned->set("name", std::string("Huge"));
        owned->set("padding", std::string(kHugePresetBytes, 'x'));
        foundation::PropertyListSerialization::writeFile(
            *owned, presetFolder / "Huge.aupreset", foundation::PropertyListSerialization::Format::XML);
    }

    AudioUnitInfo* audioUnitInfoForEffect(const LoopEffect* effect) const override
    {
        return chooser->audioUnitInfoForEffect(effect);
    }
    QWidget* window() const override { return nullptr; }
};

// Notes when the field is given the key.
struct KeyWatch : QObject {
    QElapsedTimer sincePosted;
    double answeredMs = -1.0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && answeredMs < 0.0)
            answeredMs = double(sincePosted.nsecsElapsed()) / 1e6;
        return false;
    }
};

void ScanAPresetFolderHoldingAHugePreset(benchmark::State& state)
{
    application();
    static Song* song = new Song; // the engine's threads outlive the benchmark
    QLineEdit field;
    field.show();
    KeyWatch watch;
    field.installEventFilter(&watch);
    double longest = 0.0;
    for (auto _ : state) {
        watch.answeredMs = -1.0;
        watch.sincePosted.start();
        QCoreApplication::postEvent(&field, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        song->presets->findUserPresets();
        QCoreApplication::processEvents();
        longest = std::max(longest, watch.answeredMs);
    }
    std::set<std::string> listed;
    for (const UserPresetEntry& entry : song->presets->userPresets())
        if (!entry.isFolder)
            listed.insert(entry.name);
    benchsupport::requireOutput(listed == song->ordinaryNames
            ? std::string()
            : "the presets listed are not the 100 ordinary ones (" + std::to_string(listed.size()) + " listed)",
        "ScanAPresetFolderHoldingAHugePreset");
    state.counters["keystroke_ms"] = longest;
    state.SetItemsProcessed(state.iterations() * (kOrdinaryPresets + 1));
}
BENCHMARK(ScanAPresetFolderHoldingAHugePreset)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
