#include "Morvena/EffectUtilities.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "Audio/AudioUnitTypes.h"
#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopRow.h"
#include "Foundation/Exception.h"
#include "Foundation/ParameterAssertion.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleManSequencer.h"
#include "Morvena/EffectHostDocument.h"
#include "Morvena/LoopEffectPresetManager.h"

namespace {

constexpr OSType kWrapperManufacturer = FourCharCode("ZRBK");
constexpr unsigned long kReadableAndWritable = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;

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

// The song an effect's parameters belong to.
LoopModel* songOfList(const LoopParameterList* list)
{
    LoopRow* row = list ? list->row() : nullptr;
    return row ? row->model() : nullptr;
}

} // namespace

Configuration& EffectUtilities::configuration()
{
    Configuration* configuration = Configuration::hostConfiguration();
    FOUNDATION_REQUIRE_DESCRIBED(configuration, "configuration");
    return *configuration;
}

bool EffectUtilities::isWrappedEffect(const LoopEffect* effect)
{
    return effect && effect->componentDescription().componentManufacturer == kWrapperManufacturer;
}

bool EffectUtilities::trackRowNumber(const LoopRow* row, int& number)
{
    LoopModel* song = row->model();
    if (row == song->masterRow())
        return false;
    number = row == song->movieAudioRow() ? -1 : int(song->indexOfRow(row));
    return true;
}

void EffectUtilities::sanitizeRange(float& minimum, float& maximum, float& defaultValue)
{
    if (minimum > maximum)
        minimum = maximum;
    // Also a default that is not a number.
    if (!(defaultValue >= minimum))
        defaultValue = minimum;
    if (defaultValue > maximum)
        defaultValue = maximum;
}

float EffectUtilities::linkedTempoValue(float tempo, float minimum, float maximum)
{
    if (isTempoIndexRange(minimum, maximum))
        return static_cast<float>((double(tempo) - 60.0) / 140.0 * 126.0);
    return tempo;
}

void EffectUtilities::makeEngineEffect(LoopEffect* effect)
{
    Configuration& host = configuration();
    LoopRow* row = effect->row();
    FOUNDATION_REQUIRE(row);
    LoopModel* model = row->model();
    FOUNDATION_REQUIRE(model);
    const std::uint32_t effectIndex = row->indexOfEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(effectIndex < row->numberOfEffects(), "effectIndex < [row numberOfEffects]");

    ComponentDescription description = effect->componentDescription();
    int number = 0;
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

loop::IEngineEffectRef EffectUtilities::engineEffect(const LoopEffect* effect)
{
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

void EffectUtilities::removeEngineEffect(LoopEffect* effect)
{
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

void EffectUtilities::moveEffectToRowAtIndex(LoopEffect* effect, int newIndex)
{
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

void EffectUtilities::synchronizeWithEngine(LoopEffect* effect)
{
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
        parameter->setParameterID(i);
        loop::IEngineParameterRef engineParameter = engine->getIndexedParameter(i);
        FOUNDATION_REQUIRE(engineParameter);
        std::string name;
        engineParameter->copyName(&name);
        parameter->setName(name);

        float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
        unsigned long unit = 0, flags = 0;
        engineParameter->getRange(&minimum, &maximum, &defaultValue, &unit, &flags);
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
            std::lock_guard songLock(*model);
            try {
                parameterList->appendParameter(parameter.get());
            } catch (const foundation::Exception&) {
                // The parameter is left out; the others still come.
            }
        }

        Configuration& host = configuration();
        if (unit == kAudioUnitParameterUnit_BPM) {
            const float tempo = linkedTempoValue(host.currentTempo(), minimum, maximum);
            engineParameter->setValue(tempo);
            parameter->setValue(tempo);
        }
    }
}

void EffectUtilities::setEngineValue(LoopEffect* effect, float value, unsigned index)
{
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "effect");
    loop::IEngineParameterRef parameter = engine->getIndexedParameter(index);
    FOUNDATION_REQUIRE(parameter);
    parameter->setValue(value);
    engine->tickleVORNIdle();
}

void EffectUtilities::reloadParametersFromAU(LoopEffect* effect)
{
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "effect");
    LoopParameterList* list = effect->parameters();
    const std::uint32_t count = list ? list->numberOfParameters() : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        LoopParameter* parameter = list->parameterAtIndex(i);
        loop::IEngineParameterRef engineParameter = engine->getIndexedParameter(i);
        if (parameter && engineParameter)
            parameter->setValue(engineParameter->getValueRefresh());
    }
}

float EffectUtilities::getTextBoxValueForParameter(LoopEffect* effect, LoopParameter* parameter)
{
    FOUNDATION_REQUIRE(parameter);
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "effect");
    float value = 0.0f;
    if (isWrappedEffect(effect)) {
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
            && isTempoIndexRange(parameter->minimumValue(), parameter->maximumValue()))
            value = sequencer.valueWithTempoLink(parameter->value(), parameter, tempo) / kTempoIndexMaximum * 140.0f
                + 60.0f;
        else
            value = sequencer.valueWithTempoLink(value, parameter, tempo);
    }
    return value;
}

float EffectUtilities::getParameterValueFromTextBoxValue(LoopEffect* effect, float value, LoopParameter* parameter)
{
    if (!parameter || !parameter->effect() || !isWrappedEffect(effect))
        return value;
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "effect");
    return engine->getParameterValueFromTextBoxValue(parameter->parameterID(), value);
}

float EffectUtilities::getTextBoxValueFromParameterValue(LoopEffect* effect, float value, LoopParameter* parameter)
{
    if (!parameter || !parameter->effect() || !isWrappedEffect(effect))
        return value;
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "effect");
    return engine->getTextBoxValueFromParameterValue(parameter->parameterID(), value);
}

void EffectUtilities::setEffectBypass(LoopEffect* effect, bool bypass, double beat)
{
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "effect");
    engine->scheduleSetBypassAtBeat(bypass, beat);
}

void EffectUtilities::reset(LoopEffect* effect)
{
    if (auto* presetManager = dynamic_cast<LoopEffectPresetManager*>(effect->presetManager()))
        presetManager->setCurrentPreset(LoopEffect::Preset(std::int32_t(presetManager->defaultPresetID())));
    loop::IEngineEffectRef engine = engineEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(engine, "engineEffect");
    FOUNDATION_REQUIRE_DESCRIBED(effect->parameters(), "parameterList");
    const unsigned count = engine->countParameters();
    for (unsigned i = 0; i < count; ++i)
        resetParameterAtIndex(effect, int(i));
}

void EffectUtilities::resetParameterAtIndex(LoopEffect* effect, int index)
{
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
    if (parameter->tempoLinked())
        parameter->setTempoAtLinkTime(configuration().currentTempo());
    setEngineValue(effect, defaultValue, unsigned(index));
}
