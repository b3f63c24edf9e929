/*
 * Builds the surroundings the effect tests run in: registered test units, a configuration and
 * middle man published through HostServices, and a song with three rows. A test binds the song to
 * get an engine and then adds effects, which are bound and synchronised on the way; the remaining
 * helpers read back what the engine and the song hold. A recording document can stand in as the
 * song's document, logging requested changes without making them. Preset folders are redirected
 * through environment variables that are put back afterwards. Teardown releases the model before
 * the song and the shared services go.
 */
#include "Morvena/Tests/MorvenaRig.h"

#include <cstdlib>
#include <sstream>

#include "Audio/AudioHardware.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopParameterList.h"
#include "Engine/IEngine.h"
#include "Engine/IEngineTrack.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "Middleman/MatchMaker.h"
#include "Morvena/EffectUtilities.h"

namespace morvenatest {

namespace {

// Copies the value, because the pointer from getenv may not survive the later setenv. A variable
// that is not set is kept apart from one that is set but empty.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// A variable that was not set before is removed again, since leaving it empty would not be the
// same state.
void restore(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

std::string text(const LoopEffect::Preset& preset)
{
    if (const auto* number = std::get_if<std::int32_t>(&preset))
        return std::to_string(*number);
    return std::get<std::string>(preset);
}

} // namespace

// The old values are read in the initialiser list, before the body overwrites the variables.
PresetRoots::PresetRoots()
    : m_oldHome(environment("XDG_DATA_HOME"))
    , m_oldDirs(environment("XDG_DATA_DIRS"))
{
    setenv("XDG_DATA_HOME", (m_folder / "home").c_str(), 1);
    // XDG_DATA_DIRS is a colon-separated list in order of preference, so local comes before
    // network.
    const std::string dirs = (m_folder / "local").string() + ":" + (m_folder / "network").string();
    setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
}

PresetRoots::~PresetRoots()
{
    restore("XDG_DATA_HOME", m_oldHome);
    restore("XDG_DATA_DIRS", m_oldDirs);
}

// The model is not owned here and must outlive this object, whose destructor still calls it to
// detach itself.
RecordingDocument::RecordingDocument(LoopModel* model)
    : m_model(model)
{
    m_model->setDocument(this);
}

RecordingDocument::~RecordingDocument() { m_model->setDocument(nullptr); }

void RecordingDocument::performAddEffect(LoopEffect* effect, LoopRow* row, int index)
{
    log.push_back("add " + effect->name() + " to " + row->name() + " at " + std::to_string(index));
}

void RecordingDocument::performRemoveEffects(const std::vector<Ref<LoopEffect>>& effects, LoopRow* row)
{
    log.push_back("remove " + std::to_string(effects.size()) + " from " + row->name());
}

void RecordingDocument::performMoveEffect(LoopEffect* effect, LoopRow* row, int index)
{
    log.push_back("move " + effect->name() + " to " + std::to_string(index));
}

void RecordingDocument::performChangeEffectParameter(LoopParameter* parameter, float value)
{
    // A stream writes 0.5 as "0.5", where std::to_string would give "0.500000"; the tests compare
    // the log text literally.
    std::ostringstream entry;
    entry << "change " << parameter->name() << " to " << value;
    log.push_back(entry.str());
}

void RecordingDocument::performSetEffectPreset(LoopEffect* effect, const LoopEffect::Preset& preset)
{
    log.push_back("preset " + effect->name() + " " + text(preset));
}

void RecordingDocument::performAutomateEffectParameter(LoopEffect*, LoopParameter* parameter, float)
{
    log.push_back("automate " + parameter->name());
}

void RecordingDocument::performUnautomateEffectParameter(LoopEffect*, LoopParameter* parameter)
{
    log.push_back("unautomate " + parameter->name());
}

void RecordingDocument::startResetEffects(LoopModel*) { log.push_back("start reset"); }

void RecordingDocument::endResetEffects(LoopModel*) { log.push_back("end reset"); }

Configuration* RecordingDocument::configuration() { return Configuration::hostConfiguration(); }

MorvenaRig::MorvenaRig()
{
    // The device and the units are in place before a configuration exists, because engine effects
    // are later made from these registered units.
    AudioHardware::Shared().SetNullDeviceIsDefault(true);
    registerChannelUnits();
    registerPresetUnit();
    registerPresetUnitView();
    configuration = Configuration::create();
    middleMan = MiddleMan::create();
    // Code such as EffectUtilities::engineEffect finds the configuration through HostServices and
    // fails its precondition without it.
    foundation::HostServices::setConfiguration(configuration.get());
    foundation::HostServices::setMiddleMan(middleMan.get());
    configuration->setMiddleMan(middleMan.get());
    song = LoopModel::create();
    song->createPattern("Main", 0);
    for (int i = 0; i < 3; ++i)
        song->createRowWithName("Row " + std::to_string(i), std::uint32_t(i));
    chooser = EffectChooser::create();
}

MorvenaRig::~MorvenaRig()
{
    chooser = nullptr;
    // The model is released while the song and the shared services are still there. Dropping them
    // first would leave the engine to be taken down without them.
    if (configuration)
        configuration->releaseCurrentModel();
    song = nullptr;
    foundation::HostServices::clear();
    configuration = nullptr;
    middleMan = nullptr;
    // Comes last so that work queued for the main thread during teardown runs now and does not
    // reach into the next test.
    pump();
}

void MorvenaRig::bindSong()
{
    configuration->setCurrentModel(song.get());
    ASSERT_TRUE(configuration->getEngine()) << "the engine is built for the song";
}

void MorvenaRig::setSongTempo(float tempo)
{
    Envelope* envelope = song->tempoEnvelope();
    // All earlier points go, so the single point at 0.0 holds for the whole song. The tempo map is
    // updated last, once the envelope is complete.
    envelope->removeAllObjects();
    Ref<EnvelopePoint> point = EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, tempo);
    envelope->addObject(point.get());
    song->updateTempoMap();
}

// The order is fixed: making the engine effect requires a row, and synchronising requires the
// engine effect. The local Ref ends here, so the returned pointer is good only as long as the row
// keeps the effect.
LoopEffect* MorvenaRig::addEffect(LoopRow* target, const ComponentDescription& description, const std::string& name)
{
    Ref<LoopEffect> effect = LoopEffect::create(name, description);
    target->appendEffect(effect.get());
    EffectUtilities::makeEngineEffect(effect.get());
    EffectUtilities::synchronizeWithEngine(effect.get());
    return effect.get();
}

unsigned MorvenaRig::engineEffectCount(int index) const
{
    loop::IEngineTrackRef track = configuration->matchMaker()->getTrackForRow(index);
    // A row without a track counts as having no engine effects.
    if (!track)
        return 0;
    return track->getNumEffects();
}

LoopParameter* MorvenaRig::parameter(LoopEffect* effect, std::uint32_t index)
{
    return effect->parameters()->parameterAtIndex(index);
}

// Takes the unit's own parameter ID, which for a wrapped effect is one more than the list index.
// The effect must already have its engine effect.
float MorvenaRig::unitValue(LoopEffect* effect, AudioUnitParameterID id)
{
    AudioUnitParameterValue value = 0.0f;
    AudioUnitGetParameter(EffectUtilities::engineEffect(effect)->getAudioUnit(), id, kAudioUnitScope_Global, 0, &value);
    return value;
}

void MorvenaRig::pump() { foundation::MainThread::pumped().pump(); }

Ref<LoopEffectPresetManager> MorvenaRig::managerFor(LoopEffect* effect)
{
    // The search for effects runs only while the chooser has no categories, so later calls on the
    // same rig reuse its result.
    if (chooser->sortedCategoryKeys().empty())
        chooser->findEffects();
    Ref<LoopEffectPresetManager> manager = LoopEffectPresetManager::create(effect, this);
    effect->setPresetManager(manager.get());
    return manager;
}

} // namespace morvenatest
