/*
 * Serves percentage parameters described by a caller's table, with their values kept in the unit's
 * global element. Set stores finite values unclamped and Percent clamps them on reading, so a
 * stored value may lie outside the range Info reports. The last two functions judge property
 * requests and stream formats.
 */
#include "PlugInUnit.h"

#include <cmath>
#include <cstdio>

namespace plugin {

namespace {
constexpr UInt32 kPercentFlags
    = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_Global;
// Below this rate the shortest lines of the units would have no length.
constexpr Float64 kMinimumRate = 1000.0;
} // namespace

const PercentParameter* Find(const PercentParameter* table, std::size_t count, AudioUnitParameterID id)
{
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].id == id)
            return &table[i];
    return nullptr;
}

void SetDefaults(AUBase& unit, const PercentParameter* table, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        unit.Globals()->SetParameter(table[i].id, table[i].defaultValue);
}

OSStatus Set(AUBase& unit, const PercentParameter* table, std::size_t count, AudioUnitParameterID id,
    AudioUnitParameterValue value)
{
    if (!Find(table, count, id))
        return kAudioUnitErr_InvalidParameter;
    // Infinity and NaN stop here, while 150 passes and is stored as given.
    if (!std::isfinite(value))
        return kAudioUnitErr_InvalidPropertyValue;
    unit.Globals()->SetParameter(id, value);
    return noErr;
}

OSStatus Info(const PercentParameter* table, std::size_t count, AudioUnitScope scope, AudioUnitParameterID id,
    AudioUnitParameterInfo& info)
{
    // Any scope but global leaves the pointer null, so it fails just as an unknown id does.
    const PercentParameter* parameter = scope == kAudioUnitScope_Global ? Find(table, count, id) : nullptr;
    if (!parameter)
        return kAudioUnitErr_InvalidParameter;
    info = AudioUnitParameterInfo {};
    std::snprintf(info.name, sizeof info.name, "%s", parameter->name);
    info.unit = kAudioUnitParameterUnit_Percent;
    info.minValue = 0.0f;
    info.maxValue = 100.0f;
    info.defaultValue = parameter->defaultValue;
    info.flags = kPercentFlags;
    return noErr;
}

AudioUnitParameterValue Percent(AUBase& unit, AudioUnitParameterID id)
{
    const AudioUnitParameterValue value = unit.Globals()->GetParameter(id);
    // Written as a negation so that NaN, which fails the comparison, gives 0 as well; -5 gives 0
    // and 130 gives 100.
    if (!(value >= 0.0f))
        return 0.0f;
    return value > 100.0f ? 100.0f : value;
}

bool IgnoresProperty(AudioUnitPropertyID id, AudioUnitScope scope)
{
    return scope != kAudioUnitScope_Global || id == kPrivateProperty;
}

bool AcceptsFormat(const CAStreamBasicDescription& format, Float64 maximumRate)
{
    // A NaN rate fails the comparison and is refused; a rate equal to either limit is accepted.
    return (format.mChannelsPerFrame == 1 || format.mChannelsPerFrame == 2) && format.mSampleRate >= kMinimumRate
        && format.mSampleRate <= maximumRate;
}

} // namespace plugin
