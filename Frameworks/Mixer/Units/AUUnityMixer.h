#pragma once
// Sums up to 130 inputs at unity gain into one output.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "AudioUnitBase/AUBase.h"
#include "AudioUnitBase/AURenderFootprint.h"

class AUUnityMixer : public AUBase {
public:
    static constexpr UInt32 kInputCount = 130;

    explicit AUUnityMixer(ComponentInstance instance);
    ~AUUnityMixer() override;

    OSStatus Render(
        AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames) override;
    bool BusCountWritable(AudioUnitScope scope) override { return scope == kAudioUnitScope_Input; }
    OSStatus SetConnection(const AudioUnitConnection& connection) override;
    bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) override { return true; }
    // What the input's last pull touched.
    const AURenderFootprint& GetFootprint(UInt32 input) const { return mFootprints[std::min(input, kInputCount - 1)]; }

private:
    void RebuildInputFlags();

    // Storage for every input from the start, so a rebuild never moves what a render reads;
    // the count is published after the flags.
    std::array<std::atomic<bool>, kInputCount> mInputActive {};
    std::atomic<UInt32> mActiveInputCount { 0 };
    struct FreeFootprints {
        void operator()(AURenderFootprint* footprints) const noexcept { std::free(footprints); }
    };
    // What each input's last pull touched: prefetched while the input before it renders. An empty footprint
    // is all zeros, so the memory comes zeroed from the system and only the pages of inputs that render are
    // ever touched, rather than a fault for every page when the unit is made.
    std::unique_ptr<AURenderFootprint[], FreeFootprints> mFootprints;
};
