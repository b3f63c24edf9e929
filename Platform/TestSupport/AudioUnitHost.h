#pragma once
// A host for one audio unit in a test: opens it through the component
// manager, gives it planar float formats, feeds its input from whole signals
// through a render callback and renders them back in blocks.
#include <cstdint>
#include <vector>

#include "Audio/AudioUnitCalls.h"

namespace testsupport {

class AudioUnitHost {
public:
    using Signal = std::vector<std::vector<float>>; // channels of samples

    // Opens the first component matching the description; unit() is null when there is none.
    explicit AudioUnitHost(const ComponentDescription& description);
    ~AudioUnitHost();
    AudioUnitHost(const AudioUnitHost&) = delete;
    AudioUnitHost& operator=(const AudioUnitHost&) = delete;

    AudioUnit unit() const { return m_unit; }
    static AudioStreamBasicDescription Format(UInt32 channels, Float64 rate);
    // Both sides of the unit; the first failure is answered.
    OSStatus SetFormat(UInt32 channels, Float64 rate);
    OSStatus SetMaxFrames(UInt32 frames);
    OSStatus Initialize() { return AudioUnitInitialize(m_unit); }
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id);

    // What the unit pulls from now on, from its first frame; past its end the input is silent.
    void SetInput(Signal input);
    // Pulls for the input give the unit no data pointers (an input without data).
    void SetInputWithoutData(bool withoutData) { m_inputWithoutData = withoutData; }
    // One render of frames at the running sample time into buffers of the host; answers the status.
    OSStatus Render(UInt32 frames, Signal& output);
    // The whole input rendered in blocks of the given length, from sample time 0.
    Signal Process(const Signal& input, UInt32 block);
    Float64 SampleTime() const { return m_sampleTime; }
    // Allocations and frees the unit made inside its renders so far (each render runs as a real-time thread).
    std::uint64_t RenderAllocations() const { return m_renderAllocations; }
    void SetSampleTime(Float64 time) { m_sampleTime = time; }

private:
    static OSStatus Pull(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
        UInt32 frames, AudioBufferList* data);

    AudioUnit m_unit = nullptr;
    Signal m_input;
    std::size_t m_inputPosition = 0;
    bool m_inputWithoutData = false;
    Float64 m_sampleTime = 0.0;
    std::uint64_t m_renderAllocations = 0;
};

} // namespace testsupport
