/*
 * Keeps a song's effects and the units the engine runs for them in step, and runs the units' own
 * editor windows. An effect finds its engine counterpart by its row's number and its place in that
 * row, looked up afresh each time, so both sides must hold the effects in the same order.
 * Inserting goes from the song's row to the engine and back, when the unit's parameters are read
 * into the song. An open editor has a binding whose listeners turn changes in the unit into
 * notifications; closing the window removes the listeners before the editor component.
 */
#include "Morvena/EffectUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Audio/AudioUnitCalls.h"
#include "Audio/AudioUnitTypes.h"
#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopRow.h"
#include "Foundation/Exception.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/NotificationQueue.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/ThreadKind.h"
#include "Foundation/UndoManager.h"
#include "Foundation/WeakRef.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleManSequencer.h"
#include "Morvena/AudioUnitInfo.h"
#include "Morvena/CustomEffectWindow.h"
#include "Morvena/EffectHostDocument.h"
#include "Morvena/LoopEffectPresetManager.h"
#include "Morvena/MorvenaBundle.h"
#include "Plinthe/Support/ExceptionBoundary.h"
#include "Plinthe/Support/LoopConstants.h"
#include "VORNv2/AUCarbonViewBase.h"

// The property on which preset changes are reported: showCustomUI picks the present preset where
// the unit answers for it and the current preset otherwise, and PresetListener drops a report
// about any other property.
std::atomic<AudioUnitPropertyID> gPropertyID { kAudioUnitProperty_CurrentPreset };

namespace {

constexpr OSType kWrapperManufacturer = FourCharCode("ZRBK");
constexpr unsigned long kReadableAndWritable = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;

// Tells a parameter that takes a tempo index from one that takes the tempo itself. The comparison
// is exact, so a range with other ends, however close, counts as a plain range and its values are
// not converted.
bool isTempoIndexRange(float minimum, float maximum)
{
    return minimum == 0.0f && maximum == EffectUtilities::kTempoIndexMaximum;
}

MiddleManSequencer& sequencerOf(Configuration& configuration)
{
    MiddleManSequencer* sequencer = configuration.sequencer();
    FOUNDATION_REQUIRE_DESCRIBED(sequencer, "sequencer");
    return *sequencer;
}

constexpr const char* kEditorComponentMissing
    = "-[EffectUtilities showCustomUI] could not open audio unit editor component";

// What an open editor window of an effect has hold of: the unit it shows and the listeners on it.
// The listeners get this as their context; it lives until the window closes, and the listeners
// are gone before it is.
struct EditorBinding {
    // Weak, so that an open editor does not keep its effect alive; PresetListener copies it into
    // the work it posts and checks there whether the effect still exists.
    foundation::WeakRef<LoopEffect> effect;
    // The effect as notifications identify it.
    const void* identity = nullptr;
    AudioUnit unit = nullptr;
    AUParameterListenerRef listener = nullptr;
    // True only once the unit has taken the preset listener, so that releaseEditorBinding removes
    // nothing that was never added.
    bool listensForPresets = false;
    // Kept for each window, since gPropertyID may change when another editor opens and the
    // listener has to be removed from the property it was added to.
    AudioUnitPropertyID presetProperty = kAudioUnitProperty_CurrentPreset;
};

// One entry for each effect with an open editor. The effect's address serves only as the key and
// is not followed, which lets an entry be found and released after its effect is gone. There is no
// lock: the map belongs to the main thread.
std::map<const LoopEffect*, std::unique_ptr<EditorBinding>>& editorBindings()
{
    static std::map<const LoopEffect*, std::unique_ptr<EditorBinding>> bindings;
    return bindings;
}

// Has the view component make its view in the window. The wrapper keeps its own copy of this call
// to itself, so the host makes the component call directly.
OSStatus createEditorView(ComponentInstance view, AudioUnit unit, QWidget* window, QWidget* parent,
    const Float32Point* location, const Float32Point* size, QWidget** control)
{
    AudioUnitCarbonViewCreateArgs args { unit, window, parent, location, size, control };
    return CallComponent(view, kAudioUnitCarbonViewCreateSelect, args);
}

// The listeners of the effect's editor window go, and what they were given with them; the effect
// itself is not touched (it may be on its way out).
void releaseEditorBinding(const LoopEffect* effect)
{
    auto found = editorBindings().find(effect);
    if (found == editorBindings().end())
        return;
    // The binding leaves the map first but lives to the end of this function, because the
    // listeners below were given its address as their context.
    std::unique_ptr<EditorBinding> binding = std::move(found->second);
    editorBindings().erase(found);
    if (binding->listensForPresets)
        AudioUnitRemovePropertyListener(binding->unit, binding->presetProperty, PresetListener);
    // The parameters come off the listener before the listener itself is disposed of. The listener
    // is null when none was made.
    if (binding->listener) {
        const AudioUnitParameter every { binding->unit, 0xFFFFFFFFu, kAudioUnitScope_Global, 0 };
        AUListenerRemoveParameter(binding->listener, nullptr, &every);
        AUListenerDispose(binding->listener);
    }
}

// The song an effect's parameters belong to.
LoopModel* songOfList(const LoopParameterList* list)
{
    // Null when there is no list, the list belongs to no row or the row to no song; callers have
    // to expect that.
    LoopRow* row = list ? list->row() : nullptr;
    return row ? row->model() : nullptr;
}

} // namespace

// Everything here that reaches the engine comes through this call, so a host configuration must be
// in place first; without one the requirement fails and no null gets out.
Configuration& EffectUtilities::configuration()
{
    MAIN_THREAD;
    Configuration* configuration = Configuration::hostConfiguration();
    FOUNDATION_REQUIRE_DESCRIBED(configuration, "configuration");
    return *configuration;
}

bool EffectUtilities::isWrappedEffect(const LoopEffect* effect)
{
    MAIN_THREAD;
    return effect && effect->componentDescription().componentManufacturer == kWrapperManufacturer;
}

// Chooses between the engine's two families of calls. False means the master row, whose effects
// are addressed by index alone, and leaves the number untouched. True gives the row's number: -1
// for the movie audio row, otherwise its index in the song, so the third row gives 2. The row must
// belong to a song.
bool EffectUtilities::trackRowNumber(const LoopRow* row, int& number)
{
    LoopModel* song = row->model();
    if (row == song->masterRow())
        return false;
    number = row == song->movieAudioRow() ? -1 : int(song->indexOfRow(row));
    return true;
}

// Leaves minimum <= default <= maximum for finite ends, whatever the unit reported. With minimum
// 5, maximum 3 and default 4, the minimum drops to 3, the default passes the lower check, and the
// upper check then brings it to 3 as well.
void EffectUtilities::sanitizeRange(float& minimum, float& maximum, float& defaultValue)
{
    MAIN_THREAD;
    if (minimum > maximum)
        minimum = maximum;
    // Also a default that is not a number.
    if (!(defaultValue >= minimum))
        defaultValue = minimum;
    if (defaultValue > maximum)
        defaultValue = maximum;
}

// Turns the song's tempo into a value for a BPM parameter. A parameter with the index range gets
// 60 to 200 BPM spread over 0 to 126: 130 BPM gives 70 / 140 * 126 = 63. Any other range takes the
// tempo as it is, held to the range.
float EffectUtilities::linkedTempoValue(float tempo, float minimum, float maximum)
{
    MAIN_THREAD;
    float value = tempo;
    if (isTempoIndexRange(minimum, maximum))
        value = static_cast<float>((double(tempo) - 60.0) / 140.0 * 126.0);
    // The index stands for 60 to 200 BPM only, and a song may go slower or faster than any unit.
    if (!std::isfinite(value))
        return minimum;
    // std::clamp is undefined when its upper end lies below its lower one, so a reversed range is
    // folded onto its minimum here.
    return std::clamp(value, minimum, std::max(minimum, maximum));
}

float EffectUtilities::finiteValue(float value, float minimum, float maximum, float defaultValue)
{
    MAIN_THREAD;
    if (std::isnan(value))
        return std::isfinite(defaultValue) ? defaultValue : (std::isfinite(minimum) ? minimum : 0.0f);
    if (std::isinf(value)) {
        const float end = value > 0.0f ? maximum : minimum;
        return std::isfinite(end) ? end : 0.0f;
    }
    return value;
}

// Makes a value reported by a unit fit to be stored in the song. The range comes from the engine's
// parameter where there is one, otherwise from the song's own parameter, whose present value then
// serves as the default. With neither, the range is all zeros and the result is 0.
float EffectUtilities::songValueOfUnit(LoopEffect* effect, unsigned index, float value)
{
    MAIN_THREAD;
    if (std::isfinite(value))
        return value;
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    loop::IEngineEffectRef engine = engineEffect(effect);
    loop::IEngineParameterRef engineParameter = engine ? engine->getIndexedParameter(index) : nullptr;
    if (engineParameter) {
        engineParameter->getRange(&minimum, &maximum, &defaultValue, nullptr);
        sanitizeRange(minimum, maximum, defaultValue);
    } else if (LoopParameter* parameter
        = effect && effect->parameters() ? effect->parameters()->parameterAtIndex(index) : nullptr) {
        minimum = parameter->minimumValue();
        maximum = parameter->maximumValue();
        defaultValue = parameter->value();
    }
    const float finite = finiteValue(value, minimum, maximum, defaultValue);
    // The unit holds what the song holds, so that the two agree from here on.
    if (engineParameter)
        engineParameter->setValue(finite);
    return finite;
}

// Makes the unit for an effect that already sits in its row, since the engine is told the effect's
// position there. The song's parameter values are then written to the unit. An effect that is new
// to the song has no parameters yet, so the loop does nothing and synchronizeWithEngine fills the
// list afterwards.
void EffectUtilities::makeEngineEffect(LoopEffect* effect)
{
    MAIN_THREAD;
    Configuration& host = configuration();
    LoopRow* row = effect->row();
    FOUNDATION_REQUIRE(row);
    LoopModel* model = row->model();
    FOUNDATION_REQUIRE(model);
    const std::uint32_t effectIndex = row->indexOfEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(effectIndex < row->numberOfEffects(), "effectIndex < [row numberOfEffects]");

    ComponentDescription description = effect->componentDescription();
    int number = 0;
    // The row's kind decides which call makes the unit; engineEffect, removeEngineEffect and
    // moveEffectToRowAtIndex choose the same way, and all four have to agree or an effect would be
    // looked for in the wrong place.
    loop::IEngineEffectRef engineEffect = trackRowNumber(row, number)
        ? host.newTrackEffect(&description, number, effectIndex)
        : host.newEngineEffect(&description, effectIndex);
    FOUNDATION_REQUIRE_DESCRIBED(engineEffect, "engineEffect != NULL");
    LoopParameterList* parameters = effect->parameters();
    FOUNDATION_REQUIRE(parameters);
    const std::uint32_t count = parameters->numberOfParameters();
    for (std::uint32_t i = 0; i < count; ++i) {
        LoopParameter* parameter = parameters->parameterAtIndex(i);
        FOUNDATION_REQUIRE(parameter);
        loop::IEngineParameterRef engineParameter = engineEffect->getIndexedParameter(i);
        FOUNDATION_REQUIRE_DESCRIBED(engineParameter, "engineParameter != NULL");
        engineParameter->setValue(parameter->value());
    }
}

// Adds the effect to the song and the engine, or to neither. An index below zero or past the last
// effect appends: in a row of three effects, -1, 3 and 7 all put the new one at the end.
void EffectUtilities::insertEffect(LoopEffect* effect, LoopRow* row, int index)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(effect);
    FOUNDATION_REQUIRE(row);
    if (index < 0 || std::uint32_t(index) >= row->numberOfEffects())
        row->appendEffect(effect);
    else
        row->insertEffect(effect, std::uint32_t(index));
    // The row has to hold the effect before this point, because both calls find it by its
    // position. Whatever they throw, the insertion is taken back before the exception goes on.
    try {
        makeEngineEffect(effect);
        synchronizeWithEngine(effect);
    } catch (const std::exception& failure) {
        takeBackInsert(effect, row);
        // The engine's reason is a status code that says nothing to a user: it goes to the log.
        std::fprintf(stderr, "The effect %s could not be made: %s\n", effect->name().c_str(), failure.what());
        // A standard exception is replaced by one whose text can be shown to the user; anything
        // else thrown goes on unchanged from the handler below.
        foundation::Exception::raise("EffectLoadException",
            "The effect \u201c" + effect->name() + "\u201d could not be loaded, so it was not added.");
    } catch (...) {
        takeBackInsert(effect, row);
        throw;
    }
}

// The unit goes before the row lets go of the effect: once out of the row, the effect has no index
// by which its unit could be found. The engine may have no unit for it, when making one is what
// failed.
void EffectUtilities::takeBackInsert(LoopEffect* effect, LoopRow* row)
{
    if (engineEffect(effect))
        removeEngineEffect(effect);
    row->removeEffect(effect);
}

// Looks up the engine's counterpart of an effect by row and position. The result is empty for a
// null effect and for one outside a row or a song, so callers either check it or require it. It is
// right only while the song and the engine list the row's effects in the same order.
loop::IEngineEffectRef EffectUtilities::engineEffect(const LoopEffect* effect)
{
    MAIN_THREAD;
    Configuration& host = configuration();
    LoopRow* row = effect ? effect->row() : nullptr;
    if (!row || !row->model())
        return {};
    const std::uint32_t effectIndex = row->indexOfEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(effectIndex < row->numberOfEffects(), "effectIndex < [row numberOfEffects]");
    int number = 0;
    return trackRowNumber(row, number) ? host.trackEffectOnRow(number, effectIndex)
                                       : host.engineEffectAtIndex(effectIndex);
}

// Takes the unit out of the engine and leaves the song's row as it is. The effect must still be in
// its row, as its position there finds the unit.
void EffectUtilities::removeEngineEffect(LoopEffect* effect)
{
    MAIN_THREAD;
    // The editor view works on the unit: it goes first.
    effect->closeCustomEffectWindow();
    Configuration& host = configuration();
    LoopRow* row = effect->row();
    FOUNDATION_REQUIRE(row);
    loop::IEngineEffectRef engine = engineEffect(effect);
    int number = 0;
    if (trackRowNumber(row, number))
        host.removeTrackEffect(engine, number);
    else
        host.removeEngineEffect(engine);
}

// Moves only the engine's unit; the song's row is not changed here. A negative index counts as 0,
// and an effect without a unit is passed over in silence. The unit is looked up by the effect's
// position in the song, so the call has to come while both orders still agree.
void EffectUtilities::moveEffectToRowAtIndex(LoopEffect* effect, int newIndex)
{
    MAIN_THREAD;
    LoopRow* row = effect->row();
    FOUNDATION_REQUIRE(row);
    loop::IEngineEffectRef engine = engineEffect(effect);
    if (!engine)
        return;
    Configuration& host = configuration();
    const unsigned index = unsigned(std::max(newIndex, 0));
    int number = 0;
    if (trackRowNumber(row, number))
        host.moveTrackEffect(engine, index, number);
    else
        host.moveEngineEffect(engine, index);
}

// Reads the unit's parameters into a song effect that has none. An effect that already has
// parameters, such as one whose values makeEngineEffect has just written to the unit, is left
// alone, so its values are not replaced by the unit's defaults.
void EffectUtilities::synchronizeWithEngine(LoopEffect* effect)
{
    MAIN_THREAD;
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "engineEffect");
    LoopParameterList* parameterList = effect->parameters();
    FOUNDATION_REQUIRE(parameterList);
    LoopModel* model = songOfList(parameterList);
    FOUNDATION_REQUIRE(model);
    if (parameterList->numberOfParameters() > 0)
        return;

    effect->removeAllDisplayableParameters();
    const unsigned count = engine->countParameters();
    for (unsigned i = 0; i < count; ++i) {
        foundation::Ref<LoopParameter> parameter = LoopParameter::create();
        FOUNDATION_REQUIRE(parameter);
        // The ID is the parameter's index in the unit; the text box methods below pass it back to
        // the engine as an index.
        parameter->setParameterID(i);
        loop::IEngineParameterRef engineParameter = engine->getIndexedParameter(i);
        FOUNDATION_REQUIRE(engineParameter);
        std::string name;
        engineParameter->copyName(&name);
        parameter->setName(name);

        float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
        unsigned long unit = 0, flags = 0;
        engineParameter->getRange(&minimum, &maximum, &defaultValue, &unit, &flags);
        // Both flags have to be set for the parameter to be displayable. One that can only be
        // read, or only written, still goes into the parameter list, which keeps the list's
        // indexes level with the unit's.
        if ((flags & kReadableAndWritable) == kReadableAndWritable)
            effect->appendDisplayableParameter(parameter.get());
        sanitizeRange(minimum, maximum, defaultValue);
        // A value the unit cannot hold here (out of range, or not a number) gives way to the default.
        const float current = engineParameter->getValue();
        if (!(current >= minimum && current <= maximum))
            engineParameter->setValue(defaultValue);
        parameter->setUnitType(std::uint32_t(unit));
        parameter->setMinimumValue(minimum);
        parameter->setMaximumValue(maximum);
        parameter->setValue(defaultValue);

        {
            // The song is locked only while its list grows, not while the unit is being asked
            // about the parameter.
            std::lock_guard songLock(*model);
            try {
                parameterList->appendParameter(parameter.get());
            } catch (const foundation::Exception&) {
                // The parameter is left out; the others still come.
            }
        }

        Configuration& host = configuration();
        // A tempo parameter starts at the song's tempo and not at the unit's default, and the unit
        // and the song are given the same number.
        if (unit == kAudioUnitParameterUnit_BPM) {
            const float tempo = linkedTempoValue(host.currentTempo(), minimum, maximum);
            engineParameter->setValue(tempo);
            parameter->setValue(tempo);
        }
    }
}

// Changes the unit alone; the song's parameter keeps its value, so a caller that wants both to
// agree sets that one too, as resetParameterAtIndex does.
void EffectUtilities::setEngineValue(LoopEffect* effect, float value, unsigned index)
{
    MAIN_THREAD;
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "effect");
    loop::IEngineParameterRef parameter = engine->getIndexedParameter(index);
    FOUNDATION_REQUIRE(parameter);
    parameter->setValue(value);
    engine->tickleVORNIdle();
}

// Copies the unit's present values over the song's. They pass through songValueOfUnit, so an
// infinite or undefined number does not reach the song. A parameter missing on either side is
// skipped, and an effect without a list is left as it is.
void EffectUtilities::reloadParametersFromAU(LoopEffect* effect)
{
    MAIN_THREAD;
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "effect");
    LoopParameterList* list = effect->parameters();
    const std::uint32_t count = list ? list->numberOfParameters() : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        LoopParameter* parameter = list->parameterAtIndex(i);
        loop::IEngineParameterRef engineParameter = engine->getIndexedParameter(i);
        if (parameter && engineParameter)
            parameter->setValue(songValueOfUnit(effect, i, engineParameter->getValueRefresh()));
    }
}

// The number to show in a parameter's text box. A wrapped effect's unit converts its own value for
// display; another effect shows the parameter's value directly. A tempo-linked parameter is also
// scaled by the sequencer, but only while the timeline is not playing.
float EffectUtilities::getTextBoxValueForParameter(LoopEffect* effect, LoopParameter* parameter)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(parameter);
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "effect");
    const bool wrapped = isWrappedEffect(effect);
    float value = 0.0f;
    if (wrapped) {
        value = engine->getTextBoxValueForParameter(parameter->parameterID());
    } else {
        loop::IEngineParameterRef engineParameter = engine->getIndexedParameter(parameter->parameterID());
        FOUNDATION_REQUIRE_DESCRIBED(engineParameter, "parameter");
        value = engineParameter->getValue();
    }
    Configuration& host = configuration();
    if (parameter->tempoLinked() && !host.playingTimeline()) {
        MiddleManSequencer& sequencer = sequencerOf(host);
        const float tempo = host.currentTempo();
        if (parameter->unitType() == kAudioUnitParameterUnit_BPM
            && isTempoIndexRange(parameter->minimumValue(), parameter->maximumValue())) {
            // Undoes the index scaling of linkedTempoValue to show BPM: an index of 0 reads as 60,
            // half of kTempoIndexMaximum as 130 and the whole of it as 200. The song's value is
            // used here, not the one read from the unit above.
            value = sequencer.valueWithTempoLink(parameter->value(), parameter, tempo) / kTempoIndexMaximum * 140.0f
                + 60.0f;
        } else if (wrapped) {
            // A wrapped unit's parameter is its fader position, which is what the link scales within the
            // parameter's range: the box shows the value that position stands for, never the value itself scaled
            // and held to the range of positions.
            loop::IEngineParameterRef engineParameter = engine->getIndexedParameter(parameter->parameterID());
            FOUNDATION_REQUIRE_DESCRIBED(engineParameter, "parameter");
            value = engine->getTextBoxValueFromParameterValue(
                parameter->parameterID(), sequencer.valueWithTempoLink(engineParameter->getValue(), parameter, tempo));
        } else {
            value = sequencer.valueWithTempoLink(value, parameter, tempo);
        }
    }
    return value;
}

// Turns a number typed in the box into a parameter value, the reverse of
// getTextBoxValueFromParameterValue. Only wrapped effects convert; for others, and for a parameter
// that belongs to no effect, both methods hand the value back unchanged and need no unit.
float EffectUtilities::getParameterValueFromTextBoxValue(LoopEffect* effect, float value, LoopParameter* parameter)
{
    MAIN_THREAD;
    if (!parameter || !parameter->effect() || !isWrappedEffect(effect))
        return value;
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "effect");
    return engine->getParameterValueFromTextBoxValue(parameter->parameterID(), value);
}

float EffectUtilities::getTextBoxValueFromParameterValue(LoopEffect* effect, float value, LoopParameter* parameter)
{
    MAIN_THREAD;
    if (!parameter || !parameter->effect() || !isWrappedEffect(effect))
        return value;
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "effect");
    return engine->getTextBoxValueFromParameterValue(parameter->parameterID(), value);
}

void EffectUtilities::setEffectBypass(LoopEffect* effect, bool bypass, double beat)
{
    MAIN_THREAD;
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "effect");
    engine->scheduleSetBypassAtBeat(bypass, beat);
}

// Goes back to the default preset, if the effect has a preset manager of this kind, and then sets
// the parameters one by one. The preset comes first so that the parameters end at their defaults
// whatever it does to them. The count is the unit's, so the song must hold a parameter for every
// index.
void EffectUtilities::reset(LoopEffect* effect)
{
    MAIN_THREAD;
    if (auto* presetManager = dynamic_cast<LoopEffectPresetManager*>(effect->presetManager()))
        presetManager->setCurrentPreset(LoopEffect::Preset(std::int32_t(presetManager->defaultPresetID())));
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "engineEffect");
    FOUNDATION_REQUIRE_DESCRIBED(effect->parameters(), "parameterList");
    const unsigned count = engine->countParameters();
    for (unsigned i = 0; i < count; ++i)
        resetParameterAtIndex(effect, int(i));
}

// The default comes from the unit's range, not from the song. In a song with a document the change
// is handed to the document and nothing more is done here; otherwise the song's parameter and the
// unit are both set directly.
void EffectUtilities::resetParameterAtIndex(LoopEffect* effect, int index)
{
    MAIN_THREAD;
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "engineEffect");
    LoopParameterList* parameterList = effect->parameters();
    FOUNDATION_REQUIRE(parameterList);
    LoopParameter* parameter = index >= 0 ? parameterList->parameterAtIndex(std::uint32_t(index)) : nullptr;
    FOUNDATION_REQUIRE(parameter);
    loop::IEngineParameterRef engineParameter = engine->getIndexedParameter(unsigned(index));
    FOUNDATION_REQUIRE(engineParameter);

    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    engineParameter->getRange(&minimum, &maximum, &defaultValue, nullptr);
    sanitizeRange(minimum, maximum, defaultValue);
    if (EffectHostDocument* document = EffectHostDocument::of(songOfList(parameterList))) {
        document->performChangeEffectParameter(parameter, defaultValue);
        return;
    }
    parameter->setValue(defaultValue);
    // The default value is paired with the tempo of this moment, so that a linked parameter does
    // not go on using the tempo that belonged to its old value.
    if (parameter->tempoLinked())
        parameter->setTempoAtLinkTime(configuration().currentTempo());
    setEngineValue(effect, defaultValue, unsigned(index));
}

// The effects' own editor windows

void parameterListenerHelper(void* binding, void*, const AudioUnitParameter*, float)
{
    // The effect is named only by its address and is not touched. The notification does not say
    // which parameter changed, and changes still waiting for the same effect are merged into one,
    // so whoever receives it has to look at all of them.
    const auto* held = static_cast<const EditorBinding*>(binding);
    foundation::NotificationQueue::defaultQueue().enqueue(
        foundation::Notification(
            LoopAUViewParameterChangedNotification, foundation::NotificationObject(held->identity)),
        foundation::NotificationQueue::PostingStyle::AsSoonAsPossible,
        foundation::NotificationQueue::CoalesceOnName | foundation::NotificationQueue::CoalesceOnSender);
}

// Reports a preset chosen in the unit's own editor. The number is read at once on the calling
// thread, and the comparison and the notification wait for the main thread. A unit that cannot
// tell its preset causes no report.
void PresetListener(void* binding, AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope, AudioUnitElement)
{
    AUPreset preset {};
    UInt32 size = sizeof preset;
    if (AudioUnitGetProperty(unit, property, kAudioUnitScope_Global, 0, &preset, &size) != noErr)
        return;
    // The unit may change its preset on any thread; the song is the main thread's.
    foundation::MainThread::post(
        [effect = static_cast<const EditorBinding*>(binding)->effect, number = preset.presetNumber, property] {
            // The editor may have closed and the effect gone by the time this runs; it relies on
            // its own copy of the weak reference and not on the binding.
            LoopEffect* target = effect.get();
            auto* manager = target ? dynamic_cast<LoopEffectPresetManager*>(target->presetManager()) : nullptr;
            if (!manager || property != gPropertyID.load())
                return;
            const LoopEffect::Preset current = manager->currentPreset();
            const auto* currentNumber = std::get_if<std::int32_t>(&current);
            // A preset the song already has is not reported, which also stops the echo when the
            // song itself set it. A current preset held as something other than a number is
            // compared as 0.
            if (number == (currentNumber ? *currentNumber : 0))
                return;
            foundation::NotificationCenter::defaultCenter().post(
                LoopPresetChangedNotification, target, { { "preset", std::int32_t(number) } });
        });
}

// Opens the unit's own editor, or brings it to the front if it is already open. The steps are: get
// the unit, open its editor component, make the view in a new window, attach the listeners, record
// it all in the effect's window state and the bindings, then place and show the window. An effect
// without a custom interface is ignored; a unit or editor that cannot be had raises an exception.
void EffectUtilities::showCustomUI(LoopEffect* effect)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(effect);
    if (!effect->hasCustomUI())
        return;
    LoopEffect::CustomWindowState& state = effect->customWindowState();
    if (auto* open = dynamic_cast<CustomEffectWindow*>(state.window.get())) {
        open->makeKeyAndOrderFront();
        open->display();
        return;
    }

    loop::IEngineEffectRef engine;
    // The engine reference is kept outside the lambda because the parameter count is needed
    // further down.
    AudioUnit unit = loop::guarded([&] {
        engine = engineEffect(effect);
        return engine ? engine->getAudioUnit() : AudioUnit(nullptr);
    });
    if (!unit)
        throw foundation::Exception("NSGenericException", kEditorComponentMissing);
    UInt32 size = 0;
    std::vector<ComponentDescription> views;
    if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, &size, nullptr)
            == noErr
        && size >= sizeof(ComponentDescription)) {
        // The size is in bytes, and the division drops a partial entry: room for two and a half
        // descriptions gives two. The size is then recomputed so that the unit is not offered more
        // than the vector holds.
        views.resize(size / sizeof(ComponentDescription));
        size = UInt32(views.size() * sizeof(ComponentDescription));
        if (AudioUnitGetProperty(
                unit, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, views.data(), &size)
            != noErr)
            views.clear();
    }
    ComponentInstance editView = nullptr;
    // Only the first editor the unit lists is tried. An empty list, a component that is not found
    // and one that does not open all leave the view null and end in the same exception.
    if (!views.empty())
        if (Component component = FindNextComponent(nullptr, &views.front()))
            OpenAComponent(component, &editView);
    if (!editView)
        throw foundation::Exception("NSGenericException", kEditorComponentMissing);

    auto binding = std::make_unique<EditorBinding>();
    binding->effect = effect;
    binding->identity = dynamic_cast<const void*>(effect);
    binding->unit = unit;
    foundation::WeakRef<LoopEffect> closing(effect);
    // While the effect lives, closing the window clears its whole window state. After it is gone
    // the raw pointer serves only as the key to the binding, so it must not be followed.
    foundation::Ref<CustomEffectWindow> window = CustomEffectWindow::create([closing, raw = effect] {
        if (LoopEffect* owner = closing.get())
            windowWillClose(owner);
        else
            releaseEditorBinding(raw);
    });
    QWidget* root = window->rootControl();
    ControlRef control = nullptr;
    // The view takes the size of its editor; this is only where it starts.
    const Float32Point location { 0.0f, 0.0f };
    const Float32Point startSize { 400.0f, 300.0f };
    const OSStatus made = root
        ? createEditorView(editView, unit, window->widget(), root, &location, &startSize, &control)
        : OSStatus(paramErr);
    // The component is closed here by hand because the effect's window state does not know it yet,
    // and windowWillClose closes only what that state holds.
    if (made != noErr || !control) {
        // A window without its view is never shown; nothing stays open.
        CloseComponent(editView);
        window->close();
        if (!root)
            return;
        throw foundation::Exception("NSGenericException",
            "The editor view of \u201c" + effect->name() + "\u201d could not be made (error " + std::to_string(made)
                + ").");
    }

    // The listener gets the binding's address as its context. Moving the unique_ptr into the map
    // later does not move the binding itself, so the address stays good until
    // releaseEditorBinding.
    AUListenerCreate(parameterListenerHelper, binding.get(), nullptr, nullptr, 0.1f, &binding->listener);
    effect->setParameterListenerRef(binding->listener);
    auto* manager = dynamic_cast<LoopEffectPresetManager*>(effect->presetManager());
    // A default preset ID of -1 means there is no preset to follow, and no preset listener is
    // added.
    if (manager && manager->defaultPresetID() != -1) {
        AUPreset present {};
        UInt32 presetSize = sizeof present;
        gPropertyID = AudioUnitGetProperty(
                          unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &present, &presetSize)
                == noErr
            ? kAudioUnitProperty_PresentPreset
            : kAudioUnitProperty_CurrentPreset;
        binding->presetProperty = gPropertyID;
        binding->listensForPresets
            = AudioUnitAddPropertyListener(unit, binding->presetProperty, PresetListener, binding.get()) == noErr;
    }
    // The listener has to be told of each parameter separately; one that is not added here would
    // change in the editor without the song hearing of it.
    const unsigned count = engine->countParameters();
    for (unsigned i = 0; i < count; ++i) {
        const AudioUnitParameter parameter { unit, i, kAudioUnitScope_Global, 0 };
        AUListenerAddParameter(binding->listener, nullptr, &parameter);
    }

    // The handlers hold the effect weakly and do nothing once it is gone. They keep only the
    // pointer to the name, so the name has to outlive the window, as the notification constants
    // do.
    auto postGesture = [closing](const char* name) {
        return [closing, name] {
            if (LoopEffect* owner = closing.get())
                foundation::NotificationCenter::defaultCenter().post(name, owner);
        };
    };
    window->setGestureHandlers(
        postGesture(LoopAUViewGestureDidBeginNotification), postGesture(LoopAUViewGestureDidEndNotification));
    // The window's Undo and Redo keys act on the edits of the effect's song, whichever window is key.
    auto onSong = [closing](bool undoing) {
        // The row and the document are looked up when the key is pressed, not when the window
        // opens, so the keys follow an effect that has since moved to another row.
        return [closing, undoing] {
            LoopEffect* owner = closing.get();
            LoopRow* row = owner ? owner->row() : nullptr;
            EffectHostDocument* document = EffectHostDocument::of(row ? row->model() : nullptr);
            foundation::UndoManager* undoManager = document ? document->undoManager() : nullptr;
            if (undoManager && undoing && undoManager->canUndo())
                undoManager->undo();
            else if (undoManager && !undoing && undoManager->canRedo())
                undoManager->redo();
        };
    };
    window->setUndoHandlers(onSong(true), onSong(false));
    window->fitContentTo(control);
    LoopRow* row = effect->row();
    EffectHostDocument* document = EffectHostDocument::of(row ? row->model() : nullptr);
    window->setTitle(customWindowTitle(effect));
    // From here on the effect counts as having an open editor: the next showCustomUI finds this
    // window, and windowWillClose finds the component and the listeners to release.
    state.editView = editView;
    state.window = window;
    editorBindings()[effect] = std::move(binding);
    QWidget* documentWindow = document ? document->mainWindow() : nullptr;
    const bool kept = window->keepFrameAs(customWindowFrameName(effect));
    // A window that was hidden returns to its old frame, behind the document's window, and the
    // flag is cleared so that this happens once. Otherwise a window with a kept frame opens there,
    // and one without is centred on the document's window.
    if (effect->isCustomEffectWindowHidden()) {
        window->setFrame(effect->customWindowFrame());
        window->orderBelow(documentWindow);
        effect->setIsCustomEffectWindowHidden(false);
    } else if (kept) {
        window->makeKeyAndOrderFront();
    } else {
        window->centerAndMakeKey(documentWindow);
    }
    window->display();
}

// The name under which the window's frame is kept. It is built from the component's three codes
// alone, so all effects of the same component share one frame, whatever their song or row.
std::string EffectUtilities::customWindowFrameName(const LoopEffect* effect)
{
    MAIN_THREAD;
    // A code of four characters as them, another (an effect's number) as its number.
    auto code = [](OSType value) {
        std::string text = AudioUnitInfo::codeString(value);
        // Bytes from 0x80 up fail this test whether char is signed or not: they are either
        // negative or above 0x7F.
        const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
        return printable ? text : std::to_string(value);
    };
    const ComponentDescription description = effect->componentDescription();
    return "Effect Editor " + code(description.componentType) + " " + code(description.componentSubType) + " "
        + code(description.componentManufacturer);
}

// The document, row and effect names joined, such as "Ballad : Drums : Echo"; without a document
// the first part is left out, giving "Drums : Echo". An effect outside a row has an empty row
// name.
std::string EffectUtilities::customWindowTitle(const LoopEffect* effect)
{
    MAIN_THREAD;
    LoopRow* row = effect->row();
    EffectHostDocument* document = EffectHostDocument::of(row ? row->model() : nullptr);
    const std::string rowName = row ? row->name() : std::string();
    return document ? MorvenaBundle::format("%@ : %@ : %@", { document->displayName(), rowName, effect->name() })
                    : MorvenaBundle::format("%@ : %@", { rowName, effect->name() });
}

// A title is worked out once and then stays in the window, so a change to a document, row or
// effect name reaches the open editors only through this call.
void EffectUtilities::updateCustomWindowTitles(LoopModel* model)
{
    MAIN_THREAD;
    for (LoopRow* row : rowsWithEffects(model))
        for (std::uint32_t i = 0; row && i < row->numberOfEffects(); ++i)
            if (LoopEffect* effect = row->effectAtIndex(i))
                if (auto* open = dynamic_cast<CustomEffectWindow*>(effect->customWindowState().window.get()))
                    open->setTitle(customWindowTitle(effect));
}

// Undoes what showCustomUI recorded. The listeners go first, while the unit and the binding are
// still there, then the editor component, and the window last. A second call is harmless: the
// binding is no longer found and the exchanged members are already null.
void EffectUtilities::windowWillClose(LoopEffect* effect)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(effect);
    releaseEditorBinding(effect);
    effect->setParameterListenerRef(nullptr);
    LoopEffect::CustomWindowState& state = effect->customWindowState();
    if (ComponentInstance editView = std::exchange(state.editView, nullptr))
        CloseComponent(editView);
    state.closeWindowEventHandler = nullptr;
    state.mouseDownEventHandler = nullptr;
    state.windowFocusEventHandler = nullptr;
    state.hostWindow = nullptr;
    // The hidden flag and frame were kept by the effect before a window it hides closes.
    foundation::Ref<foundation::Window> window = std::exchange(state.window, nullptr);
}

void EffectUtilities::windowDidExpose(LoopEffect* effect)
{
    MAIN_THREAD;
    if (auto* open = dynamic_cast<CustomEffectWindow*>(effect->customWindowState().window.get()))
        open->display();
}

// Lists all the song's rows, whether or not they have effects, followed by the master row and the
// movie audio row. Entries may be null, so callers test each one; a null song gives an empty list.
std::vector<LoopRow*> EffectUtilities::rowsWithEffects(const LoopModel* model)
{
    MAIN_THREAD;
    std::vector<LoopRow*> rows;
    if (!model)
        return rows;
    for (std::uint32_t i = 0; i < model->numberOfRows(); ++i)
        rows.push_back(model->rowAtIndex(i));
    rows.push_back(model->masterRow());
    rows.push_back(model->movieAudioRow());
    return rows;
}

// Each effect hides its own window, if it has one; showCustomUI later brings a hidden one back at
// the frame the effect kept.
void EffectUtilities::hideCustomEffectWindows(LoopModel* model)
{
    MAIN_THREAD;
    for (LoopRow* row : rowsWithEffects(model))
        for (std::uint32_t i = 0; row && i < row->numberOfEffects(); ++i)
            if (LoopEffect* effect = row->effectAtIndex(i))
                effect->hideCustomEffectWindow();
}
