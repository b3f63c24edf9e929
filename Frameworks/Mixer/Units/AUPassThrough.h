#pragma once
// A track's first unit: hands the signal of its input bus on without copying it.
#include "AudioUnitBase/AUBase.h"
#include "AudioUnitBase/AUOutputElement.h"

class AUPassThrough : public AUBase {
public:
    // Never owns sample memory: its list only ever refers to the input's buffers.
    class OutputElement : public AUOutputElement {
    public:
        explicit OutputElement(AUBase* unit);
        bool NeedsBufferSpace() const override { return false; }
    };

    explicit AUPassThrough(ComponentInstance instance);
    ~AUPassThrough() override;

    std::unique_ptr<AUElement> CreateElement(AudioUnitScope scope, AudioUnitElement element) override;
    bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) override { return true; }
    OSStatus RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inBusNumber,
        UInt32 inNumberFrames) override;

protected:
    // noErr when the bus is 0 and its input is connected; the refusal a render answers otherwise.
    OSStatus InputStatus(UInt32 bus);
};
