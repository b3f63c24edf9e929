/*
 * Stands up a whole host for each test and takes it down again. The constructor makes the
 * configuration and middle man, publishes them through HostServices, then opens a document and
 * binds the effect editor to its model. The destructor undoes this from the editor back to the
 * services, since the later parts point at the earlier ones. The helpers between them read engine
 * state through the configuration or work the editor's chooser.
 */
#include "Host/Tests/HostRig.h"

#include "Audio/AudioHardware.h"
#include "Engine/IEngineTrack.h"
#include "Foundation/HostServices.h"
#include "Host/HostController.h"
#include "Middleman/MatchMaker.h"
#include "Morvena/EffectUtilities.h"
#include "UI/Tests/ApplicationEnvironment.h"

namespace hosttest {

HostRig::HostRig()
{
    AudioHardware::Shared().SetNullDeviceIsDefault(true);
    HostController::initialize();
    morvenatest::registerPresetUnit();
    morvenatest::registerPresetUnitView();
    configuration = Configuration::create();
    middleMan = MiddleMan::create();
    // HostServices is handed bare pointers while the rig's Refs hold the objects, so the
    // destructor calls clear() before it drops those Refs.
    foundation::HostServices::setConfiguration(configuration.get());
    foundation::HostServices::setMiddleMan(middleMan.get());
    configuration->setMiddleMan(middleMan.get());
    document = foundation::make<HostDocument>();
    document->makeCurrent();
    editor = EffectEditor::create();
    editor->effectChooser()->reloadChooser();
    editor->bindToModel(document->model());
    followers = HostController::followSongs(editor.get());
}

HostRig::~HostRig()
{
    // The followers were made on the bare editor pointer, so they go while the editor still
    // exists.
    for (foundation::ObserverToken& follower : followers)
        follower.remove();
    editor->closeCustomUIWindows();
    editor->bindToModel(nullptr);
    editor = nullptr;
    document->close();
    document = nullptr;
    foundation::HostServices::clear();
    configuration = nullptr;
    middleMan = nullptr;
    uitest::processEvents();
}

unsigned HostRig::engineEffectCount(int index) const
{
    loop::IEngineTrackRef track = configuration->matchMaker()->getTrackForRow(index);
    // 0 means either no engine track for the row or a track without effects.
    return track ? track->getNumEffects() : 0;
}

AudioUnit HostRig::unitOf(LoopEffect* effect) const
{
    loop::IEngineEffectRef engine = EffectUtilities::engineEffect(effect);
    return engine ? engine->getAudioUnit() : nullptr;
}

float HostRig::valueOf(AudioUnit unit, AudioUnitParameterID id)
{
    AudioUnitParameterValue value = 0.0f;
    AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value);
    return value;
}

void HostRig::endGesture() { uitest::processEvents(); }

LoopEffectPresetManager* HostRig::presetsOf(LoopEffect* effect)
{
    return effect ? dynamic_cast<LoopEffectPresetManager*>(effect->presetManager()) : nullptr;
}

void HostRig::chooseAndAdd(const std::string& manufacturer, const std::string& effect)
{
    EffectChooser* chooser = editor->effectChooser();
    const auto& keys = chooser->sortedCategoryKeys();
    const auto maker = std::find(keys.begin(), keys.end(), manufacturer);
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_NE(maker, keys.end()) << manufacturer;
    // The key's position serves as the table row: the third key selects row 2.
    chooser->shouldSelectRow(EffectChooser::kManufacturerTable, int(maker - keys.begin()));
    // -1 stands for not found. The loop runs to the end, so with matches at rows 1 and 4 it keeps
    // 4.
    int row = -1;
    for (int r = 0; r < chooser->numberOfRows(EffectChooser::kEffectTable); ++r)
        if (chooser->objectValue(EffectChooser::kEffectTable, r) == effect)
            row = r;
    ASSERT_GE(row, 0) << effect;
    chooser->setSelectedEffectRow(row);
    chooser->selectionDidChange();
    ASSERT_TRUE(chooser->addEffectButtonEnabled());
    chooser->addEffect();
}

} // namespace hosttest
