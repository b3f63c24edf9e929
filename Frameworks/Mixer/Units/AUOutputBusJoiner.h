#pragma once
// Places up to 64 bus inputs at their start channels of one output, without
// copying samples: each output channel refers to its bus channel's buffer.
#include <array>
#include <atomic>

#include "AudioUnitBase/AUBase.h"

class AUOutputBusJoiner : public AUBase {
public:
    static constexpr UInt32 kInputCount = 64;

    explicit AUOutputBusJoiner(ComponentInstance instance);
    ~AUOutputBusJoiner() override;

    OSStatus Render(
        AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames) override;
    bool BusCountWritable(AudioUnitScope scope) override { return scope == kAudioUnitScope_Input; }
    OSStatus SetConnection(const AudioUnitConnection& connection) override;
    bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) override { return true; }

private:
    // Flag i: input i (output channel i) had a source at the last connection change.
    std::array<std::atomic<bool>, kInputCount> mInputActive {};
};
