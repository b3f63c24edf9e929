#pragma once
// The per-channel worker of an effect unit.
#include "Audio/CoreAudioTypes.h"

class AUKernelBase {
public:
    AUKernelBase() = default;
    virtual ~AUKernelBase() = default;
    AUKernelBase(const AUKernelBase&) = delete;
    AUKernelBase& operator=(const AUKernelBase&) = delete;

    virtual void Reset() { }
    // Whether Process can work on this layout; the effect answers a status for one it cannot.
    virtual bool Handles(
        const Float32* /*inSourceP*/, const Float32* /*inDestP*/, UInt32 /*inNumChannels*/) const noexcept
    {
        return true;
    }
    // Processes one channel: samples stride apart in both buffers. ioSilence arrives true when the
    // input is silent; leave it true only when the output is silent as well.
    virtual void Process(
        const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess, UInt32 inNumChannels, bool& ioSilence)
        = 0;
};
