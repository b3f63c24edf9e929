#pragma once
// The wrapped Noise Gate opened through the component manager for a fuzz
// target, and the check that every parameter holds a fader position.
#include "Audio/AudioUnitCalls.h"

#include <cmath>
#include <cstdlib>

namespace fuzzsupport {

inline constexpr ComponentDescription kWrappedNoiseGate { kAudioUnitType_Effect, 179, FourCharCode("ZRBK"), 0, 0 };

// A new, initialised unit of the wrapped gate (the wrapper's components registered first).
AudioUnit OpenWrappedGate();

// Every parameter of the unit is a whole position within its range.
inline void CheckParameters(AudioUnit unit)
{
    for (AudioUnitParameterID id = 1; id <= 10; ++id) {
        AudioUnitParameterInfo info {};
        UInt32 size = sizeof info;
        AudioUnitParameterValue value = -1.0f;
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info, &size)
                != noErr
            || AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value) != noErr)
            continue;
        if (!(value >= info.minValue && value <= info.maxValue) || value != std::floor(value))
            std::abort();
    }
}

} // namespace fuzzsupport
