#pragma once
// Turns the output device's pull into the mixer's time base: every render
// pulls its input at the sequence sample frame instead of the device's time.
#include <atomic>

#include "Mixer/Units/AUPassThrough.h"

class AUSequenceTime : public AUPassThrough {
public:
    explicit AUSequenceTime(ComponentInstance instance);
    ~AUSequenceTime() override;

    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
        UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(
        AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData,
        UInt32 inDataSize) override;
    OSStatus RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inBusNumber,
        UInt32 inNumberFrames) override;

private:
    // Set by the transport on a control thread, advanced by the render thread.
    std::atomic<Float64> mSequenceFrame { 0.0 };
};
