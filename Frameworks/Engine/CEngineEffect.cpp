/*
 * Wraps one mixer module made from an audio unit and answers parameter, bypass and text-box calls
 * on it. The constructor creates the module and may link it into a chain; from then on the owner,
 * not this object, ends the module's life. The owner must call ownerIsInvalid before destroying
 * the module: that sets a flag, and calls that would touch the unit then return a neutral value
 * such as 0, null or their input. Parameter indices from clients pass through
 * convertVORNIndexIfNeeded before they reach the unit, so the count, the lookup and the text-box
 * conversions have to agree on which parameters are hidden.
 */
#include "Engine/CEngineEffect.h"

#include <cstdio>

#include "Audio/AudioUnitCalls.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineTrack.h"
#include "Engine/EngineStatus.h"
#include "Foundation/ScopeGuard.h"

namespace loop {

namespace {

// Wrapped effects that keep three unit parameters to themselves.
constexpr OSType kSubtypeHidingParameters1_2_6 = 147;
// The numbers in both names are the unit's own zero-based indices of the parameters left out.
constexpr OSType kSubtypeHidingParameters2_3_10 = 148;
constexpr UInt32 kHiddenParameterCount = 3;

} // namespace

CEngineEffect::CEngineEffect(
    CEngineTrack* track, KVTrack* mixerTrack, const ComponentDescription* description, unsigned index)
    : m_description(*description)
    , m_track(track)
    , m_mixerTrack(mixerTrack)
{
    OSStatus status = KVModuleCreateFromAudioUnit(&m_description, &m_module);
    if (status != 0) {
        destroyModule();
        throwIfFailed(status, "KVModuleCreateFromAudioUnit");
    }
    // Without a mixer track the unit is created but joins no chain, and m_chain stays null.
    if (!m_mixerTrack)
        return;
    // The destructor does not run for a half-made effect, so its unit would be lost.
    foundation::ScopeFailure destroyModuleAfterFailure([&] { destroyModule(); });
    throwIfFailed(KVTrackGetPreLevelInserts(m_mixerTrack, &m_chain), "KVTrackGetPreLevelInserts");
    throwIfFailed(KVModuleChainAddModuleAtIndex(m_chain, m_module, index), "KVModuleChainAddModuleAtIndex");
}

// Leaves the module alone, because the owner fetches it through getModule and destroys it after
// ownerIsInvalid.
CEngineEffect::~CEngineEffect() = default;

void CEngineEffect::destroyModule() noexcept
{
    if (m_module)
        KVModuleDestroy(m_module);
    m_module = nullptr;
}

CEngine* CEngineEffect::getOwningEngine() const
{
    // The flag is tested before m_track is followed: this class never clears that pointer, so it
    // may dangle once the owner has gone.
    if (m_ownerGone.load(std::memory_order_acquire) || !m_track)
        return nullptr;
    return m_track->getOwningEngine();
}

unsigned CEngineEffect::countParameters()
{
    if (!isUsable())
        return 0;
    UInt32 count = 0;
    throwIfFailed(KVModuleCountParameters(m_module, &count), "KVModuleCountParameters");
    // The count is unsigned, so a unit with three parameters or fewer reports 0 instead of
    // wrapping round; one with 12 reports 9.
    if (isWrappedEffect()
        && (m_description.componentSubType == kSubtypeHidingParameters1_2_6
            || m_description.componentSubType == kSubtypeHidingParameters2_3_10))
        count = count > kHiddenParameterCount ? count - kHiddenParameterCount : 0;
    return count;
}

IEngineParameterRef CEngineEffect::getIndexedParameter(unsigned index)
{
    // Checking against the reduced count keeps the converted index inside the unit: with 12
    // parameters the last offered index is 8, which becomes 11.
    if (!isUsable() || index >= countParameters())
        return IEngineParameterRef();
    int unitIndex = int(convertVORNIndexIfNeeded(index));
    // The cache is keyed by unit index, so repeated requests share one parameter object, and
    // ownerIsInvalid can reach those handed out here.
    auto cached = m_parameters.find(unitIndex);
    if (cached != m_parameters.end())
        return cached->second;
    KVParameter* parameter = nullptr;
    throwIfFailed(KVModuleGetIndexedParameter(m_module, UInt32(unitIndex), &parameter), "KVModuleGetIndexedParameter");
    UInt32 unit = 0;
    KVParameterGetRangeInfo(parameter, nullptr, nullptr, nullptr, &unit, nullptr);
    CEngineParameterRef made
        = makeNewParameter(parameter, CEngineParameterValueConverter::suggestValueConverterType(unit));
    m_parameters[unitIndex] = made;
    return made;
}

CEngineParameterRef CEngineEffect::makeNewParameter(KVParameter* parameter, EValueConverter converter)
{
    return CEngineParameterRef(new CEngineParameter(getOwningEngine(), parameter, converter));
}

void CEngineEffect::ownerIsInvalid()
{
    // Set before the parameters are told, so that calls starting from here on already find the
    // effect unusable.
    m_ownerGone.store(true, std::memory_order_release);
    // The owner destroys the unit next; parameters a client still holds must not reach it.
    for (auto& [unitIndex, parameter] : m_parameters)
        parameter->trackIsInvalid();
}

AudioUnit CEngineEffect::getAudioUnit()
{
    if (!isUsable())
        return nullptr;
    AudioUnit unit = nullptr;
    throwIfFailed(KVModuleGetAudioUnit(m_module, &unit), "KVModuleGetAudioUnit");
    return unit;
}

void CEngineEffect::setBypass(bool bypass) { scheduleSetBypassAtBeat(bypass, 0.0); }

void CEngineEffect::scheduleSetBypassAtBeat(bool bypass, double beat)
{
    if (!isUsable())
        return;
    double time = beatsToSamples(beat);
    throwIfFailed(KVModuleChainSetBypassForModule(m_chain, m_module, bypass, time), "KVModuleChainSetBypassForModule");
}

bool CEngineEffect::getIsBypassed()
{
    if (!isUsable())
        return false;
    Boolean bypassed = false;
    throwIfFailed(KVModuleChainGetBypassForModule(m_chain, m_module, &bypassed), "KVModuleChainGetBypassForModule");
    return bypassed != 0;
}

double CEngineEffect::beatsToSamples(double beat)
{
    CEngine* engine = getOwningEngine();
    // Sample times from the tempo map only mean something while the timeline runs.
    if (!engine || !engine->playingTimeline())
        return 0.0;
    return engine->beatsToSamplesWithTempoMap(beat);
}

float CEngineEffect::exchangeWrappedValue(AudioUnitPropertyID property, unsigned index, float value)
{
    if (!isWrappedEffect())
        return value;
    AudioUnit unit = getAudioUnit();
    if (!unit)
        return value;
    Float32 exchanged = value;
    UInt32 size = sizeof(exchanged);
    // The same float carries the value in and the answer out; an error or a reply of another size
    // returns the caller's value untouched.
    if (AudioUnitGetProperty(
            unit, property, kAudioUnitScope_Global, convertVORNIndexIfNeeded(index) + 1, &exchanged, &size)
            != 0
        || size != sizeof(exchanged))
        return value;
    return exchanged;
}

float CEngineEffect::getTextBoxValueForParameter(unsigned index)
{
    IEngineParameterRef parameter = getIndexedParameter(index);
    // An index out of range or an unusable effect gives 0 here, whereas a unit that isn't wrapped
    // gives the parameter's plain value.
    if (!parameter)
        return 0.0f;
    return exchangeWrappedValue(kTextBoxValueForParameterProperty, index, parameter->getValue());
}

float CEngineEffect::getParameterValueFromTextBoxValue(unsigned index, float textBoxValue)
{
    return exchangeWrappedValue(kParameterValueFromTextBoxValueProperty, index, textBoxValue);
}

float CEngineEffect::getTextBoxValueFromParameterValue(unsigned index, float parameterValue)
{
    return exchangeWrappedValue(kTextBoxValueFromParameterValueProperty, index, parameterValue);
}

void CEngineEffect::tickleVORNIdle()
{
    if (!isWrappedEffect())
        return;
    AudioUnit unit = getAudioUnit();
    if (!unit)
        return;
    Float32 zero = 0.0f;
    // Element 0 belongs to no parameter, since conversions address index + 1.
    AudioUnitSetProperty(unit, kParameterValueFromTextBoxValueProperty, kAudioUnitScope_Global, 0, &zero, sizeof(zero));
}

unsigned CEngineEffect::convertVORNIndexIfNeeded(unsigned index)
{
    if (!isWrappedEffect())
        return index;
    unsigned unitIndex = index;
    switch (m_description.componentSubType) {
    case kSubtypeHidingParameters2_3_10:
        // Works in two steps: the first jumps over 2 and 3, the second over 10. Index 1 stays 1, 2
        // becomes 4, 7 becomes 9, and 8 becomes 10 and then 11.
        unitIndex = index <= 1 ? index : index + 2;
        return unitIndex > 9 ? unitIndex + 1 : unitIndex;
    case kSubtypeHidingParameters1_2_6:
        // Same scheme with 1 and 2 skipped first, then 6: index 1 becomes 3, 3 becomes 5, and 4
        // becomes 6 and then 7.
        unitIndex = index == 0 ? index : index + 2;
        return unitIndex > 5 ? unitIndex + 1 : unitIndex;
    default:
        return index;
    }
}

} // namespace loop
