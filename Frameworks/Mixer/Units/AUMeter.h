#pragma once
// Applies a gain and a mute to every channel and measures each channel's
// peak; a reading answers the highest magnitude since the previous reading.
// Neither the render thread nor a reader ever waits for the other.
#include <atomic>

#include "AudioUnitBase/AUInlineEffectBase.h"
#include "AudioUnitBase/AUInlineKernelBase.h"
#include "Mixer/API/MixerAPI.h"

class AUMeter : public AUInlineEffectBase {
public:
    static constexpr AudioUnitParameterID kMeteredChannels = 5; // meter IDs 0 to 4
    static constexpr AudioUnitParameterID kGainParameter = kKVOverallLevelGainParameter;
    static constexpr AudioUnitParameterID kMuteParameter = kKVOverallLevelMuteParameter;

    class AUMeterKernel : public AUInlineKernelBase {
    public:
        AUMeterKernel() = default;
        using AUInlineKernelBase::Process;
        void Process(Float32* io, UInt32 frames, bool& ioSilence) override;
        void Reset() override;

        // The peak since the previous reading.
        Float32 TakePeak();

        std::atomic<Float32> mGain { 0.0f };
        std::atomic<bool> mMute { false };

    private:
        // The highest magnitude since the previous reading: the render thread raises it, a reading
        // takes it and leaves zero, each in one atomic step, so no peak falls between the two.
        std::atomic<Float32> mPeak { 0.0f };
        std::atomic<Float32> mPreviousGain { 0.0f };
        // False until the first buffer after creation or a reset: that buffer starts at the set
        // gain, so an export or a loop's first hit is not faded in. Touched by the render thread.
        std::atomic<bool> mGainApplied { false };
    };

    explicit AUMeter(ComponentInstance instance);
    ~AUMeter() override;

    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
        AudioUnitParameterValue& outValue) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
        AudioUnitParameterValue value, UInt32 bufferOffset) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;
    std::unique_ptr<AUKernelBase> NewKernel() override;

    AUMeterKernel* GetMeterKernel(UInt32 channel) const { return static_cast<AUMeterKernel*>(GetKernel(channel)); }
};
