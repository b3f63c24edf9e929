#pragma once
// What the two plug-in units share: percentage parameters in the global
// element, declared as a table, and the private property 65000 that they
// accept and ignore.
#include "AUBase.h"

#include <cstddef>

namespace plugin {

inline constexpr AudioUnitPropertyID kPrivateProperty = 65000;

struct PercentParameter {
    AudioUnitParameterID id;
    const char* name;
    AudioUnitParameterValue defaultValue;
};

// The parameter's entry, or null for an ID the unit does not have.
const PercentParameter* Find(const PercentParameter* table, std::size_t count, AudioUnitParameterID id);
// Every parameter at its default, in the unit's global element.
void SetDefaults(AUBase& unit, const PercentParameter* table, std::size_t count);
// Stores a value of one of the table's parameters in the global element whatever the scope;
// a value that is no number is refused.
OSStatus Set(AUBase& unit, const PercentParameter* table, std::size_t count, AudioUnitParameterID id,
    AudioUnitParameterValue value);
OSStatus Info(const PercentParameter* table, std::size_t count, AudioUnitScope scope, AudioUnitParameterID id,
    AudioUnitParameterInfo& info);
// A stored value as processing may use it: 0 ... 100, whatever a restored state held.
AudioUnitParameterValue Percent(AUBase& unit, AudioUnitParameterID id);

// Property requests that reach the unit itself for another scope, or for property 65000, succeed
// and change nothing: true for those.
bool IgnoresProperty(AudioUnitPropertyID id, AudioUnitScope scope);

// Formats the units accept: one or two channels at a rate they can hold.
bool AcceptsFormat(const CAStreamBasicDescription& format, Float64 maximumRate);

} // namespace plugin
