#pragma once
// A track's last unit and its on/off switch: while "disabled" it outputs
// silence without pulling anything above it.
#include <atomic>

#include "AudioUnitBase/AUEffectBase.h"

class AUScoper : public AUEffectBase {
public:
    explicit AUScoper(ComponentInstance instance);
    ~AUScoper() override;

    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
        AudioUnitParameterValue value, UInt32 bufferOffset) override;
    OSStatus Render(
        AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;

private:
    // Written by control calls and timed events, read once per render.
    std::atomic<bool> mDisabled { true };
};
