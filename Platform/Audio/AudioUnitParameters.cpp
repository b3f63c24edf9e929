/*
 * Links parameter changes to listeners and converts parameter values for controls and text. The
 * listener calls check their pointers and hand over to the shared ParameterListenerRegistry,
 * turning its false into paramErr. A change goes to the audio unit first and reaches the registry
 * only if the unit accepted it. The conversions ask the unit for the parameter's range on every
 * call and keep nothing.
 */
#include "Audio/AudioUnitParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "Audio/AudioUnitCalls.h"
#include "Audio/ParameterListenerRegistry.h"

// The run loop and its mode are not used. On paramErr, *outListener is left as it was.
OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inUserData, void* inRunLoop, const char* inRunLoopMode,
    Float32 inNotificationInterval, AUParameterListenerRef* outListener)
{
    if (!inProc || !outListener)
        return paramErr;
    *outListener = ParameterListenerRegistry::shared().create(inProc, inUserData, inNotificationInterval);
    return noErr;
}

OSStatus AUListenerDispose(AUParameterListenerRef inListener)
{
    return ParameterListenerRegistry::shared().dispose(inListener) ? noErr : paramErr;
}

OSStatus AUListenerAddParameter(
    AUParameterListenerRef inListener, void* inObject, const AudioUnitParameter* inParameter)
{
    if (!inParameter)
        return paramErr;
    return ParameterListenerRegistry::shared().addParameter(inListener, inObject, *inParameter) ? noErr : paramErr;
}

OSStatus AUListenerRemoveParameter(
    AUParameterListenerRef inListener, void* inObject, const AudioUnitParameter* inParameter)
{
    if (!inParameter)
        return paramErr;
    return ParameterListenerRegistry::shared().removeParameter(inListener, inObject, *inParameter) ? noErr : paramErr;
}

OSStatus AUParameterSet(AUParameterListenerRef inSendingListener, void* inSendingObject,
    const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames)
{
    if (!inParameter)
        return paramErr;
    // The unit comes first: if it refuses the value, no listener hears of a change that did not
    // happen.
    OSStatus status = AudioUnitSetParameter(inParameter->mAudioUnit, inParameter->mParameterID, inParameter->mScope,
        inParameter->mElement, inValue, inBufferOffsetInFrames);
    // With no registry yet there is nobody to tell, and the set still succeeds. Listeners get
    // inValue as requested, not a value read back from the unit.
    if (status == noErr)
        if (auto* registry = ParameterListenerRegistry::existing())
            registry->notify(inSendingListener, inSendingObject, *inParameter, inValue);
    return status;
}

OSStatus AUParameterListenerNotify(
    AUParameterListenerRef inSendingListener, void* inSendingObject, const AudioUnitParameter* inParameter)
{
    if (!inParameter)
        return paramErr;
    AudioUnitParameterValue value = 0;
    // For a change made by other means than AUParameterSet: the current value is read from the
    // unit, and a failed read notifies nobody.
    OSStatus status = AudioUnitGetParameter(
        inParameter->mAudioUnit, inParameter->mParameterID, inParameter->mScope, inParameter->mElement, &value);
    if (status == noErr)
        if (auto* registry = ParameterListenerRegistry::existing())
            registry->notify(inSendingListener, inSendingObject, *inParameter, value);
    return status;
}

namespace {
// The parameter's range; 0 ... 1 when the unit does not describe it.
std::pair<Float32, Float32> RangeOf(const AudioUnitParameter* parameter)
{
    AudioUnitParameterInfo info {};
    UInt32 size = sizeof info;
    // ParameterInfo takes the parameter ID in the element's place, so mElement plays no part. The
    // negated comparison also turns away an empty range and NaN limits, which keeps the division
    // in AUParameterValueToLinear from dividing by zero.
    if (!parameter
        || AudioUnitGetProperty(parameter->mAudioUnit, kAudioUnitProperty_ParameterInfo, parameter->mScope,
               parameter->mParameterID, &info, &size)
            != noErr
        || !(info.maxValue > info.minValue))
        return { 0.0f, 1.0f };
    return { info.minValue, info.maxValue };
}
} // namespace

Float32 AUParameterValueToLinear(AudioUnitParameterValue inParameterValue, const AudioUnitParameter* inParameter)
{
    const auto [minimum, maximum] = RangeOf(inParameter);
    const Float32 linear = (inParameterValue - minimum) / (maximum - minimum);
    // With a range of -40 to 10, -15 gives 25 / 50 = 0.5 and 20 gives 1.2, held to 1. NaN fails
    // the first comparison and becomes 0.
    return linear >= 0.0f ? (linear <= 1.0f ? linear : 1.0f) : 0.0f;
}

AudioUnitParameterValue AUParameterValueFromLinear(Float32 inLinearValue, const AudioUnitParameter* inParameter)
{
    const auto [minimum, maximum] = RangeOf(inParameter);
    // Clamped before scaling, so the result stays within the range: for -40 to 10, 0.5 gives -15,
    // 1.5 gives 10, and NaN gives the minimum.
    const Float32 linear = inLinearValue >= 0.0f ? (inLinearValue <= 1.0f ? inLinearValue : 1.0f) : 0.0f;
    return minimum + linear * (maximum - minimum);
}

// inDigits counts digits on both sides of the point, and whole digits are never cut: 1234.5 with 6
// digits has 4 whole ones and gives "1234.50". The caller's buffer must hold 32 bytes; longer text
// is truncated, still with its terminating zero.
char* AUParameterFormatValue(Float64 inParameterValue, const AudioUnitParameter*, char* outText, UInt32 inDigits)
{
    if (!outText)
        return outText;
    int integerDigits = 1;
    // The limit of 40 ends the loop for infinity, which division by 10 never makes smaller. Values
    // below 1 count their leading zero as one digit, so 0.05 with 3 digits gives "0.05".
    for (Float64 magnitude = std::fabs(inParameterValue); magnitude >= 10.0 && integerDigits < 40; magnitude /= 10.0)
        ++integerDigits;
    const int decimals = std::max(0, int(inDigits) - integerDigits);
    // Infinity and NaN are printed as zero.
    std::snprintf(outText, 32, "%.*f", decimals, std::isfinite(inParameterValue) ? inParameterValue : 0.0);
    return outText;
}
