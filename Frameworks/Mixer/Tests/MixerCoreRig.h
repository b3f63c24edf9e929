#pragma once
// A mixer playing on the null output, driven cycle by cycle, with tracks fed
// by supplier callbacks. Each test source of the tracks is a function of the
// sequence frame, so what a render must contain is known exactly.
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CoreAudioTypes.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/Track.h"

class KVModule;

namespace mixercore {

void RegisterUnits();

// A signal as a function of the frame it is asked for, on each channel.
struct Source {
    std::function<Float32(Float64 frame, UInt32 channel)> signal;
    // Spans asked for, as (first frame, frames); only the first kLog are kept, without allocating.
    static constexpr std::size_t kLog = 256;
    std::vector<std::pair<Float64, UInt32>> requests;
    std::size_t requestCount = 0;
    OSStatus status = 0;

    Source() { requests.resize(kLog); }
    static OSStatus Supply(
        void* refcon, Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, Boolean* issilence);
    static KVAudioSupplierUPP Proc();
};

// The same value on every channel at every frame.
Source Constant(Float32 value);

class MixerRig {
public:
    static constexpr UInt32 kFrames = 512;

    explicit MixerRig(UInt32 channels = 2);
    ~MixerRig();

    // A track with the given features, stereo input at the mix rate unless told otherwise, fed by the source and
    // enabled.
    KVTrack* AddTrack(Source& source, UInt32 features = 0, UInt32 inputchannels = 2, Float64 inputrate = 0.0);

    // One device cycle; answers the channel buffers (valid until the next cycle). Allocates nothing.
    OSStatus Cycle(UInt32 frames = kFrames);
    const Float32* Channel(UInt32 c) const { return m_channels[c].data(); }
    UInt64 HostTime() const { return m_hostTime; }

    KVMixer mixer;

private:
    std::vector<std::vector<Float32>> m_channels;
    UInt64 m_hostTime = 5'000'000'000ull;
};

// The sample memory of a bus of the module's unit (null when it has none).
const UInt8* BusMemory(KVModule* module, AudioUnitScope scope);

// Runs the body and answers the status of the KVError it raised, or 0.
OSStatus StatusOf(const std::function<void()>& body);

} // namespace mixercore
