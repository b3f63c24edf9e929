#pragma once
// Makes the elements of a scope; the unit implements it.
#include <memory>

#include "Audio/AudioUnitTypes.h"

class AUElement;

class AUElementCreator {
public:
    virtual ~AUElementCreator() = default;
    virtual std::unique_ptr<AUElement> CreateElement(AudioUnitScope scope, AudioUnitElement element) = 0;
};
