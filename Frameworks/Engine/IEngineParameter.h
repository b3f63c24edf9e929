#pragma once
// One value the engine exposes to its clients: a track's volume or pan, the
// master gain, an effect's parameter. Values are in the units the interface
// shows (decibels, pan -100..100) where a converter applies.
#include <string>
#include <vector>

#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class IEngineParameter : public zeltrix::CSharedObject {
public:
    ~IEngineParameter() override = default;

    virtual void setValue(float value) = 0;
    virtual float getValue() const = 0;
    // Reads the audio unit itself rather than the last value set (meters).
    virtual float getValueRefresh() const = 0;
    virtual void scheduleSetValueAtBeat(float value, double beat) = 0;
    virtual void copyName(std::string* outName) = 0;
    virtual void getRange(float* outMin, float* outMax, float* outDefault, unsigned long* outUnit) = 0;
    virtual void getRange(
        float* outMin, float* outMax, float* outDefault, unsigned long* outUnit, unsigned long* outFlags)
        = 0;
    virtual bool getIsMeter() = 0;
    virtual void getIndexedValueStrings(std::vector<std::string>* outStrings) = 0;
    virtual bool getIsRealTime() = 0;
};

using IEngineParameterRef = zeltrix::CSharedObjectRef<IEngineParameter>;

} // namespace loop
