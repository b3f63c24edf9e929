/*
 * Implements one audio unit class that stands for several test effects, told apart by the
 * component description each instance was opened with. A single table drives both sides:
 * registerAll registers a component per entry, and the constructor looks the instance up in the
 * same table to get its shape. Three custom properties convert between a parameter's value and its
 * text box value, and one of them also serves as an idle call. Resets and idles are counted in
 * static atomics shared by all instances, so a test sees totals and not the calls of one effect.
 */
#include "Engine/Tests/MixingTestEffect.h"

#include <cstring>

#include "Audio/AudioUnitCalls.h"
#include "AudioUnitBase/ComponentEntryPoint.h"

namespace mixingtest {

namespace {

enum : AudioUnitPropertyID { kTextBoxValue = 45678, kValueFromTextBox = 45679, kTextBoxFromValue = 45680 };

// The first three fields are the key that identifies a component; the shape is what an instance
// opened under that key gets.
struct Registered {
    OSType manufacturer;
    OSType subtype;
    UInt32 flags;
    TestEffectShape shape;
};

// Each combination of manufacturer, subtype and flags must be unique, because the lookup returns
// the first match. The two entries with subtype 148 differ only in their flags.
constexpr Registered kRegistered[] = {
    { kTestManufacturer, kTwoParameterEffect, 0, { 2, 0.0 } },
    { kTestManufacturer, kLongTailEffect, 0, { 1, 0.5 } },
    { kTestManufacturer, kShortTailEffect, 0, { 1, 0.25 } },
    { kTestManufacturer, kNoTailEffect, 0, { 1, -1.0 } },
    { kWrappedManufacturer, 148, 0, { 14, 0.0 } },
    { kWrappedManufacturer, 147, 0, { 10, 0.0 } },
    { kWrappedManufacturer, 149, 0, { 4, 0.0 } },
    // A wrapped effect of a kind that hides three parameters, with fewer than that.
    { kWrappedManufacturer, 148, kUndersizedFlag, { 2, 0.0 } },
};

// Asks the Component Manager which component this instance belongs to, since the same class is
// registered for every entry.
TestEffectShape shapeOf(ComponentInstance instance)
{
    ComponentDescription description {};
    GetComponentInfo(instance, &description, nullptr, nullptr);
    for (const Registered& entry : kRegistered)
        if (entry.subtype == description.componentSubType && entry.manufacturer == description.componentManufacturer
            && entry.flags == description.componentFlags)
            return entry.shape;
    // An unknown component gets no parameters, so GetParameterInfo refuses every ID.
    return { 0, -1.0 };
}

} // namespace

std::atomic<int> MixingTestEffect::s_resets { 0 };
std::atomic<int> MixingTestEffect::s_idles { 0 };

MixingTestEffect::MixingTestEffect(ComponentInstance instance)
    : AUEffectBase(instance)
    , m_shape(shapeOf(instance))
{
    // Parameter IDs run from 0 to the count minus 1, and the starting value agrees with the
    // default that GetParameterInfo reports.
    for (UInt32 i = 0; i < m_shape.parameterCount; ++i)
        Globals()->SetParameter(i, 0.0f);
}

OSStatus MixingTestEffect::GetParameterInfo(AudioUnitScope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo)
{
    if (id >= m_shape.parameterCount)
        return kAudioUnitErr_InvalidParameter;
    // Clearing the structure first also keeps the name terminated, as strncpy is given one byte
    // less than the field holds.
    std::memset(&outInfo, 0, sizeof(outInfo));
    std::strncpy(outInfo.name, id == 0 ? "Level" : "Amount", sizeof(outInfo.name) - 1);
    // Parameter 0 is a linear gain, so the engine shows it in decibels.
    outInfo.unit = id == 0 ? kAudioUnitParameterUnit_LinearGain : kAudioUnitParameterUnit_Generic;
    outInfo.minValue = 0.0f;
    outInfo.maxValue = 100.0f;
    outInfo.defaultValue = 0.0f;
    outInfo.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    return noErr;
}

OSStatus MixingTestEffect::GetPropertyInfo(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& outDataSize, Boolean& outWritable)
{
    if (id == kTextBoxValue || id == kValueFromTextBox || id == kTextBoxFromValue) {
        outDataSize = sizeof(Float32);
        // Only this property can be set; the other two are conversions that are just read.
        outWritable = id == kValueFromTextBox;
        return noErr;
    }
    return AUEffectBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

// For the custom properties outData works both ways: the caller puts the value to convert in it
// and finds the result in the same place. The element carries the parameter index.
OSStatus MixingTestEffect::GetProperty(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    Float32 value = 0.0f;
    switch (id) {
    case kTextBoxValue:
    case kTextBoxFromValue:
        std::memcpy(&value, outData, sizeof(value));
        // Adding the element makes the result depend on the parameter: an input of 2 gives 2 *
        // kTextBoxScale for element 0 and one more for element 1, so a wrong index shows.
        value = value * kTextBoxScale + Float32(element);
        std::memcpy(outData, &value, sizeof(value));
        return noErr;
    case kValueFromTextBox:
        std::memcpy(&value, outData, sizeof(value));
        // The exact inverse of the conversion above: the element is taken off before dividing, so
        // 2 * kTextBoxScale + 1 on element 1 gives 2 again.
        value = (value - Float32(element)) / kTextBoxScale;
        std::memcpy(outData, &value, sizeof(value));
        return noErr;
    default:
        return AUEffectBase::GetProperty(id, scope, element, outData);
    }
}

OSStatus MixingTestEffect::SetProperty(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData, UInt32 inDataSize)
{
    // Setting this property on element 0 counts as an idle call and its data is ignored. Other
    // elements go on to the base class.
    if (id == kValueFromTextBox && element == 0) {
        ++s_idles;
        return noErr;
    }
    return AUEffectBase::SetProperty(id, scope, element, inData, inDataSize);
}

OSStatus MixingTestEffect::Reset(AudioUnitScope scope, AudioUnitElement element)
{
    ++s_resets;
    return AUEffectBase::Reset(scope, element);
}

void MixingTestEffect::registerAll()
{
    // The initializer of a static local runs once, even with several threads calling, so repeated
    // calls do not register the components again.
    static const bool registered = [] {
        for (const Registered& entry : kRegistered) {
            ComponentDescription description { kAudioUnitType_Effect, entry.subtype, entry.manufacturer, entry.flags,
                0 };
            // Every entry shares one entry point, which is why an instance has to find its shape
            // from its own description.
            RegisterComponent(&description, ComponentEntryPoint<MixingTestEffect>::Dispatch, registerComponentGlobal,
                nullptr, nullptr);
        }
        return true;
    }();
    (void)registered;
}

} // namespace mixingtest
