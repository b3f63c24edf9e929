/*
 * Pulls the unit's input at a sample frame of its own, whatever sample time the caller passes in.
 * The start-frame property sets that frame and each render moves it on by the frames asked for, so
 * control calls and renders share one atomic. Other properties go to the pass-through base.
 */
#include "Mixer/Units/AUSequenceTime.h"

#include <cstring>

#include "Audio/Realtime.h"
#include "Mixer/Units/BuiltInUnits.h"

AUSequenceTime::AUSequenceTime(ComponentInstance instance)
    : AUPassThrough(instance)
{
    std::strcpy(GetUnitName(), "AUSequenceTime");
}

AUSequenceTime::~AUSequenceTime() = default;

OSStatus AUSequenceTime::Reset(AudioUnitScope, AudioUnitElement)
{
    // Whatever scope or element is named, the sequence rewinds to frame 0, so a start frame must
    // be set after a reset, not before.
    mSequenceFrame.store(0.0);
    return noErr;
}

OSStatus AUSequenceTime::GetPropertyInfo(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& outDataSize, Boolean& outWritable)
{
    if (id == kAudioUnitProperty_StartFrame) {
        outDataSize = sizeof(Float64);
        outWritable = true;
        return noErr;
    }
    return AUPassThrough::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus AUSequenceTime::GetProperty(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    if (id == kAudioUnitProperty_StartFrame) {
        Float64 frame = mSequenceFrame.load();
        std::memcpy(outData, &frame, sizeof(frame));
        return noErr;
    }
    return AUPassThrough::GetProperty(id, scope, element, outData);
}

OSStatus AUSequenceTime::SetProperty(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData, UInt32 inDataSize)
{
    if (id == kAudioUnitProperty_StartFrame) {
        // Never read past a caller's block that is shorter than the frame.
        if (!inData || inDataSize < sizeof(Float64))
            return kAudioUnitErr_InvalidPropertyValue;
        Float64 frame;
        std::memcpy(&frame, inData, sizeof(frame));
        mSequenceFrame.store(frame);
        return noErr;
    }
    return AUPassThrough::SetProperty(id, scope, element, inData, inDataSize);
}

OSStatus AUSequenceTime::RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
    UInt32 inBusNumber, UInt32 inNumberFrames)
{
    REALTIME;
    // A render that cannot pull leaves the sequence frame where it is.
    if (OSStatus status = InputStatus(inBusNumber); status != noErr)
        return status;
    AudioTimeStamp sequenceTime = inTimeStamp;
    // A transport store between the load and the store below wins only if it lands after this render.
    Float64 frame = mSequenceFrame.load();
    sequenceTime.mSampleTime = frame;
    Float64 expected = frame;
    // Advances only if the frame is still the one loaded: 1000 with 512 frames becomes 1512, but
    // if 48000 was stored meanwhile the exchange fails and the next render starts at 48000.
    mSequenceFrame.compare_exchange_strong(expected, frame + inNumberFrames);
    // The frame has already moved on, so a pull that fails here is not repeated at the same frame.
    return AUPassThrough::RenderBus(ioActionFlags, sequenceTime, inBusNumber, inNumberFrames);
}
