#pragma once
// An audio unit inserted into a track's or the master's effect chain.
#include "Audio/AudioUnitTypes.h"
#include "Engine/IEngineParameter.h"
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class IEngineEffect : public zeltrix::CSharedObject {
public:
    ~IEngineEffect() override = default;

    virtual unsigned countParameters() = 0;
    virtual IEngineParameterRef getIndexedParameter(unsigned index) = 0;
    // The owning chain is gone; every later operation does nothing.
    virtual void ownerIsInvalid() = 0;
    virtual AudioUnit getAudioUnit() = 0;
    virtual void setBypass(bool bypass) = 0;
    virtual void scheduleSetBypassAtBeat(bool bypass, double beat) = 0;
    virtual bool getIsBypassed() = 0;
    // The value a wrapped effect's editor shows in its text box for that parameter.
    virtual float getTextBoxValueForParameter(unsigned index) = 0;
    virtual float getParameterValueFromTextBoxValue(unsigned index, float textBoxValue) = 0;
    virtual float getTextBoxValueFromParameterValue(unsigned index, float parameterValue) = 0;
    // Lets a wrapped effect's editor do its idle work once.
    virtual void tickleVORNIdle() = 0;
};

using IEngineEffectRef = zeltrix::CSharedObjectRef<IEngineEffect>;

} // namespace loop
