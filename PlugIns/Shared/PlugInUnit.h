#pragma once
// What the two plug-in units share over their effect base: percentage
// parameters in the global element, declared as a table; the private property
// 65000 and requests for other scopes, accepted and ignored; and the formats
// they can hold (one or two channels up to a highest rate).
#include "AudioUnitBase/AUBase.h"

#include <cmath>
#include <cstdio>
#include <span>

template <class Base> class PlugInUnit : public Base {
public:
    static constexpr AudioUnitPropertyID kPrivateProperty = 65000;

    struct Parameter {
        AudioUnitParameterID id;
        const char* name;
        AudioUnitParameterValue defaultValue;
    };

    PlugInUnit(ComponentInstance instance, std::span<const Parameter> parameters, Float64 maximumRate)
        : Base(instance)
        , m_parameters(parameters)
        , m_maximumRate(maximumRate)
    {
        for (const Parameter& parameter : parameters)
            this->Globals()->SetParameter(parameter.id, parameter.defaultValue);
    }

    // A value of one of the unit's parameters lands in the global element whatever the scope;
    // a value that is no number is refused.
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
    {
        if (!Find(id))
            return kAudioUnitErr_InvalidParameter;
        if (!std::isfinite(value))
            return kAudioUnitErr_InvalidPropertyValue;
        this->Globals()->SetParameter(id, value);
        return noErr;
    }

    OSStatus SetParameter(
        AudioUnitParameterID id, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue value, UInt32) override
    {
        return SetParameter(id, value);
    }

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override
    {
        const Parameter* parameter = scope == kAudioUnitScope_Global ? Find(id) : nullptr;
        if (!parameter)
            return kAudioUnitErr_InvalidParameter;
        info = AudioUnitParameterInfo {};
        std::snprintf(info.name, sizeof info.name, "%s", parameter->name);
        info.unit = kAudioUnitParameterUnit_Percent;
        info.minValue = 0.0f;
        info.maxValue = 100.0f;
        info.defaultValue = parameter->defaultValue;
        info.flags
            = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_Global;
        return noErr;
    }

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
        UInt32& outDataSize, Boolean& outWritable) override
    {
        if (Ignores(id, scope))
            return noErr;
        return Base::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
    }

    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData,
        UInt32 inDataSize) override
    {
        if (!inData)
            return kAudioUnitErr_InvalidPropertyValue;
        if (Ignores(id, scope))
            return noErr;
        return Base::SetProperty(id, scope, element, inData, inDataSize);
    }

    bool ValidFormat(AudioUnitScope scope, AudioUnitElement element, const CAStreamBasicDescription& format) override
    {
        // Below 1 kHz the shortest lines of the units would have no length.
        return Base::ValidFormat(scope, element, format)
            && (format.mChannelsPerFrame == 1 || format.mChannelsPerFrame == 2) && format.mSampleRate >= 1000.0
            && format.mSampleRate <= m_maximumRate;
    }

    // An input sample as the units' recursions may take it, by the rule of the effect library's input guard: beyond
    // +24 dBFS it reads as +24 dBFS, and what no signal chain produces (an infinity, NaN, or beyond +96 dBFS, a
    // value on its way to infinity) as silence, so that no state holds more than a sane multiple of full scale.
    static float BoundedInput(float x)
    {
        constexpr float kLimit = 16.0f;
        constexpr float kOverflow = 65536.0f;
        if (x >= -kLimit && x <= kLimit)
            return x;
        if (x > kLimit && x <= kOverflow)
            return kLimit;
        if (x < -kLimit && x >= -kOverflow)
            return -kLimit;
        return 0.0f;
    }

protected:
    // A stored value as processing may use it: 0 ... 100, whatever a restored state held.
    AudioUnitParameterValue Percent(AudioUnitParameterID id)
    {
        const AudioUnitParameterValue value = this->Globals()->GetParameter(id);
        if (!(value >= 0.0f))
            return 0.0f;
        return value > 100.0f ? 100.0f : value;
    }

private:
    const Parameter* Find(AudioUnitParameterID id) const
    {
        for (const Parameter& parameter : m_parameters)
            if (parameter.id == id)
                return &parameter;
        return nullptr;
    }
    static bool Ignores(AudioUnitPropertyID id, AudioUnitScope scope)
    {
        return scope != kAudioUnitScope_Global || id == kPrivateProperty;
    }

    std::span<const Parameter> m_parameters;
    Float64 m_maximumRate;
};
