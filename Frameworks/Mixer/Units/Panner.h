#pragma once
// The panner kernel of a surround panner unit, one kind per output channel count.
#include <atomic>

#include "Audio/AudioUnitTypes.h"

class AUSurroundPanner;

class Panner {
public:
    using Factory = Panner* (*)();
    static constexpr UInt32 kMaxChannels = 12;
    // Indexed by the output channel count minus 1; empty where no kernel exists.
    static const Factory sPannerFactories[kMaxChannels];
    // A new kernel for the channel count, or null when there is none.
    static Panner* Create(UInt32 outputChannels);

    Panner() = default;
    virtual ~Panner() = default;
    Panner(const Panner&) = delete;
    Panner& operator=(const Panner&) = delete;

    // Renders the input list into the output list; both hold at least the channel counts' buffers of frames.
    virtual void Process(const AudioBufferList& input, UInt32 inputChannels, AudioBufferList& output,
        UInt32 outputChannels, UInt32 frames)
        = 0;
    virtual void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) = 0;
    virtual void Reset() { }

    AUSurroundPanner* mOwner = nullptr;
    // New targets wait for the next Process, which ramps to them once the kernel has rendered
    // and jumps to them before that. Current gains so belong to the render thread alone.
    std::atomic<bool> mRampPending { false };
    // Set by the unit after every Process.
    std::atomic<bool> mHasRendered { false };
};
