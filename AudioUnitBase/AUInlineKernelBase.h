#pragma once
// A kernel that works in place on one non-interleaved channel.
#include "AudioUnitBase/AUKernelBase.h"

class AUInlineKernelBase : public AUKernelBase {
public:
    // Only the same single-channel buffer as input and output; any other layout is left as it is.
    bool Handles(const Float32* inSourceP, const Float32* inDestP, UInt32 inNumChannels) const noexcept override;
    void Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess, UInt32 inNumChannels,
        bool& ioSilence) override;
    virtual void Process(Float32* ioData, UInt32 inFramesToProcess, bool& ioSilence) = 0;
};
