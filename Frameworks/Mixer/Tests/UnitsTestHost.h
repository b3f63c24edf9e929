#pragma once
// A small host for the built-in units: opens them by description, feeds them
// through render callbacks, renders them on a thread marked as real-time and
// hands back what they produced.
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioUnitCalls.h"
#include "AudioUnitBase/AUBase.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace unitstest {

// Samples of one channel at one sample time.
using Shape = std::function<Float32(UInt32 channel, Float64 time)>;

// A render callback: fills each buffer from its shape at the render's sample times, or
// marks the buffer silent, or fails.
struct Source {
    Shape shape
        = [](UInt32 channel, Float64 time) { return Float32(channel + 1) * 0.001f * Float32(1 + int(time) % 97); };
    bool silent = false;
    OSStatus failure = noErr;
    int calls = 0;
    AudioTimeStamp lastTimeStamp {};
    AudioUnitRenderActionFlags lastFlags = 0;

    static OSStatus Render(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
        UInt32 frames, AudioBufferList* data);
};

// What one render produced.
struct Rendered {
    OSStatus status = noErr;
    AudioUnitRenderActionFlags flags = 0;
    std::vector<std::vector<Float32>> channels;
    bool silent() const { return flags & kAudioUnitRenderAction_OutputIsSilence; }
};

class UnitHost {
public:
    UnitHost();
    ~UnitHost();

    // Opens the built-in unit of the subtype by its full description.
    AudioUnit open(OSType subtype);
    static AUBase* base(AudioUnit unit);

    // A native non-interleaved float format of the channels at 44100 Hz.
    static AudioStreamBasicDescription format(UInt32 channels);
    OSStatus setFormat(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element, UInt32 channels);
    void feed(AudioUnit unit, Source& source, AudioUnitElement element = 0);
    OSStatus connect(AudioUnit destination, AudioUnitElement input, AudioUnit source);
    void disconnect(AudioUnit destination, AudioUnitElement input);
    void initialize(AudioUnit unit);
    OSStatus setParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitParameterValue value);

    // Renders into the unit's own buffers on a thread marked as real-time.
    Rendered render(AudioUnit unit, UInt32 frames, Float64 sampleTime = 0.0, UInt32 bus = 0, UInt64 hostTime = 0,
        UInt32 timeStampFlags = kAudioTimeStampSampleTimeValid);

    // Allocations made by the units while rendering, over every render so far.
    std::uint64_t renderAllocations() const { return m_renderAllocations; }

private:
    std::vector<AudioUnit> m_opened;
    static constexpr UInt32 kMaxBuffers = 16;
    AudioBufferListN<kMaxBuffers> m_list;
    std::uint64_t m_renderAllocations = 0;
};

// Fixture: one host whose renders must never allocate.
class UnitTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(host.renderAllocations(), 0u) << "a unit allocated while rendering"; }
    UnitHost host;
};

} // namespace unitstest
