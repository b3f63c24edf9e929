#pragma once
// A kernel that works in place on one non-interleaved channel.
#include "AUKernelBase.h"

class AUInlineKernelBase : public AUKernelBase {
public:
    // Throws kAudioUnitErr_FormatNotSupported unless input and output are the same single-channel buffer.
    void Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess, UInt32 inNumChannels,
        bool& ioSilence) override;
    virtual void Process(Float32* ioData, UInt32 inFramesToProcess, bool& ioSilence) = 0;
};
