#pragma once
// The panner of a mono mix: copies the first input channel; pan and gain have no effect.
#include "Mixer/Units/Panner.h"

class MonoPanner : public Panner {
public:
    static Panner* Create();

    void Process(const AudioBufferList& input, UInt32 inputChannels, AudioBufferList& output, UInt32 outputChannels,
        UInt32 frames) override;
    // Only the mute counts: a muted track must be silent in a mono mix too.
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) override;

private:
    std::atomic<Float32> mTargetGain { 1.0f };
    Float32 mCurrentGain = 1.0f;
};
