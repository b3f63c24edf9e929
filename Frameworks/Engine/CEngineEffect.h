#pragma once
// One audio unit in a track's pre-fader insert chain. It hands out engine
// parameters for the unit's parameters, schedules its bypass at beats, and
// converts text-box values through the private properties of wrapped effects.
#include <atomic>
#include <map>

#include "Audio/Components.h"
#include "Engine/CEngineParameter.h"
#include "Engine/IEngineEffect.h"
#include "Mixer/API/MixerAPI.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class CEngine;
class CEngineTrack;

class CEngineEffect : public IEngineEffect {
public:
    // Manufacturer of the effects published by the effect wrapper.
    static constexpr OSType kWrappedEffectManufacturer = FourCharCode("ZRBK");
    // Private properties of a wrapped effect: a 4-byte float in and out, element = parameter index + 1.
    enum : AudioUnitPropertyID {
        kTextBoxValueForParameterProperty = 45678,
        kParameterValueFromTextBoxValueProperty = 45679,
        kTextBoxValueFromParameterValueProperty = 45680,
    };

    // Opens the unit and, with a mixer track, inserts it at the index of the track's pre-fader chain.
    CEngineEffect(CEngineTrack* track, KVTrack* mixerTrack, const ComponentDescription* description, unsigned index);
    ~CEngineEffect() override;

    unsigned countParameters() override;
    IEngineParameterRef getIndexedParameter(unsigned index) override;
    void ownerIsInvalid() override;
    AudioUnit getAudioUnit() override;
    void setBypass(bool bypass) override;
    void scheduleSetBypassAtBeat(bool bypass, double beat) override;
    bool getIsBypassed() override;
    float getTextBoxValueForParameter(unsigned index) override;
    float getParameterValueFromTextBoxValue(unsigned index, float textBoxValue) override;
    float getTextBoxValueFromParameterValue(unsigned index, float parameterValue) override;
    void tickleVORNIdle() override;

    virtual CEngineParameterRef makeNewParameter(KVParameter* parameter, EValueConverter converter);
    // The sample time of a beat while the owning engine plays the timeline; 0 (at once) otherwise.
    virtual double beatsToSamples(double beat);
    // The unit's parameter index for an offered index: two wrapped effects hide some of theirs.
    virtual unsigned convertVORNIndexIfNeeded(unsigned index);

    // For the owner's delete and move; still answered after ownerIsInvalid.
    KVModule* getModule() const noexcept { return m_module; }
    KVModuleChain* getChain() const noexcept { return m_chain; }

protected:
    // The engine whose tempo map and transport the effect follows; null once the owner is gone.
    virtual CEngine* getOwningEngine() const;
    // Whether the unit may still be used: it exists and its owner has not gone.
    bool isUsable() const noexcept { return m_module != nullptr && !m_ownerGone.load(std::memory_order_acquire); }
    bool isWrappedEffect() const noexcept { return m_description.componentManufacturer == kWrappedEffectManufacturer; }
    // Undoes the unit's creation when the constructor cannot finish.
    void destroyModule() noexcept;

    ComponentDescription m_description;
    CEngineTrack* m_track;
    KVTrack* m_mixerTrack;
    KVModuleChain* m_chain = nullptr;
    KVModule* m_module = nullptr;
    std::map<int, CEngineParameterRef> m_parameters;
    // Set by ownerIsInvalid on one control thread while another may be using the effect.
    std::atomic<bool> m_ownerGone { false };

private:
    // The wrapped editor's conversion of one value, or the value unchanged.
    float exchangeWrappedValue(AudioUnitPropertyID property, unsigned index, float value);
};

} // namespace loop
