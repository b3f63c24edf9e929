#pragma once
// The panner of a stereo mix: balance with crossfeed, gain and mute over four
// paths from input to output channel.
#include <array>

#include "Mixer/Units/Panner.h"

class StereoCrossPanner : public Panner {
public:
    // Path indexes, from input channel to output channel.
    enum Path { kLeftToLeft = 0, kRightToRight = 1, kLeftToRight = 2, kRightToLeft = 3 };

    static Panner* Create();

    void Process(const AudioBufferList& input, UInt32 inputChannels, AudioBufferList& output, UInt32 outputChannels,
        UInt32 frames) override;
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) override;
    void Reset() override;

private:
    std::array<Float32, 4> mCurrentGains { 1.0f, 1.0f, 0.0f, 0.0f };
    std::array<std::atomic<Float32>, 4> mTargetGains {};
    std::atomic<Float32> mPan { 0.0f };
    std::atomic<Float32> mGain { 1.0f };
    std::atomic<bool> mMute { false };
};
