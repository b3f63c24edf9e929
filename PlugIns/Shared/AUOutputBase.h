#pragma once
// Base of an output unit: an audio unit that a host starts and stops. Both
// plug-in bundles carry it; neither of their units uses it.
#include "AudioUnitBase/AUBase.h"

class AUOutputBase : public AUBase {
public:
    AUOutputBase(
        ComponentInstance instance, UInt32 numInputElements, UInt32 numOutputElements, UInt32 numGroupElements = 0)
        : AUBase(instance, numInputElements, numOutputElements, numGroupElements)
    {
    }

    virtual OSStatus Start() { return noErr; }
    virtual OSStatus Stop() { return noErr; }

    // Start and stop, then everything an audio unit serves.
    static ComponentResult ComponentEntryDispatch(ComponentParameters* params, AUOutputBase* This);
};
