#pragma once
// An effect whose kernels work in place on the input's buffers; its output bus holds no memory.
#include "AudioUnitBase/AUEffectBase.h"

class AUInlineEffectBase : public AUEffectBase {
public:
    explicit AUInlineEffectBase(ComponentInstance instance)
        : AUEffectBase(instance)
    {
    }

    OSStatus Render(
        AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames) override;
    std::unique_ptr<AUElement> CreateElement(AudioUnitScope scope, AudioUnitElement element) override;
    virtual OSStatus Process(
        AudioUnitRenderActionFlags& ioActionFlags, AudioBufferList& ioData, UInt32 inFramesToProcess)
    {
        return ProcessBufferLists(ioActionFlags, ioData, ioData, inFramesToProcess);
    }
};
