#pragma once
// A track's last unit and its on/off switch: while "disabled" it outputs
// silence without pulling anything above it. A switch timed within a buffer
// takes effect at its frame, so that a track switched off after its last
// sound keeps that sound to the end.
#include <array>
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
    struct TimedSwitch {
        UInt32 offset;
        bool disabled;
    };
    static constexpr std::size_t kMaximumTimedSwitches = 8;

    // Written by control calls and timed events, read once per render.
    std::atomic<bool> mDisabled { true };
    // Render thread only: switches timed within the buffer about to render, in time order.
    std::array<TimedSwitch, kMaximumTimedSwitches> mTimedSwitches {};
    std::size_t mTimedSwitchCount = 0;
};
