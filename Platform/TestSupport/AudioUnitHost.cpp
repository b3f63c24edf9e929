/*
 * Drives one audio unit the way a host does, with input taken from stored signals. Render calls
 * the unit, which calls back into Pull for its input, and Process repeats this block by block over
 * a whole signal. Two positions run side by side: Pull advances the place in the input, Render the
 * sample time. Formats and the maximum block length are to be set before Initialize, and rendering
 * comes after it.
 */
#include "TestSupport/AudioUnitHost.h"

#include "TestSupport/AllocationCounter.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {
// Render cuts the channel count to this, the fixed size of its buffer list.
constexpr UInt32 kMaxChannels = 8;
}

AudioUnitHost::AudioUnitHost(const ComponentDescription& description)
{
    if (Component component = FindNextComponent(nullptr, &description))
        OpenAComponent(component, &m_unit);
    // Callers check unit() before using the host, since a failed opening is not reported
    // otherwise.
    if (!m_unit)
        return;
    // The unit keeps this object's address for its callbacks, so the host must stay in place while
    // the unit is open.
    AURenderCallbackStruct callback { &AudioUnitHost::Pull, this };
    AudioUnitSetProperty(
        m_unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof callback);
}

AudioUnitHost::~AudioUnitHost()
{
    if (m_unit)
        CloseComponent(m_unit);
}

AudioStreamBasicDescription AudioUnitHost::Format(UInt32 channels, Float64 rate)
{
    AudioStreamBasicDescription format {};
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    // In a non-interleaved format the byte sizes describe one channel's buffer: 4 bytes for one
    // float, however many channels there are.
    format.mBytesPerPacket = format.mBytesPerFrame = 4;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    return format;
}

OSStatus AudioUnitHost::SetFormat(UInt32 channels, Float64 rate)
{
    const AudioStreamBasicDescription format = Format(channels, rate);
    // The input side is set first, so a failure on the output side leaves the input already
    // changed.
    for (AudioUnitScope scope : { kAudioUnitScope_Input, kAudioUnitScope_Output })
        if (OSStatus status
            = AudioUnitSetProperty(m_unit, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format))
            return status;
    return noErr;
}

OSStatus AudioUnitHost::SetMaxFrames(UInt32 frames)
{
    return AudioUnitSetProperty(
        m_unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, sizeof frames);
}

OSStatus AudioUnitHost::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
{
    return AudioUnitSetParameter(m_unit, id, kAudioUnitScope_Global, 0, value, 0);
}

AudioUnitParameterValue AudioUnitHost::GetParameter(AudioUnitParameterID id)
{
    AudioUnitParameterValue value = 0.0f;
    AudioUnitGetParameter(m_unit, id, kAudioUnitScope_Global, 0, &value);
    return value;
}

void AudioUnitHost::SetInput(Signal input)
{
    m_input = std::move(input);
    m_inputPosition = 0;
}

OSStatus AudioUnitHost::Pull(
    void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* data)
{
    auto* host = static_cast<AudioUnitHost*>(refCon);
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
        // The position below still advances, so input pulled this way is skipped, not postponed.
        if (host->m_inputWithoutData) {
            data->mBuffers[b].mData = nullptr;
            continue;
        }
        auto* samples = static_cast<float*>(data->mBuffers[b].mData);
        for (UInt32 i = 0; i < frames; ++i) {
            const std::size_t at = host->m_inputPosition + i;
            const std::vector<float>* channel = b < host->m_input.size() ? &host->m_input[b] : nullptr;
            // Missing channels and samples past the end read as silence. With 1000 samples and
            // position 960, a pull of 64 frames copies 40 samples and writes 24 zeros.
            samples[i] = channel && at < channel->size() ? (*channel)[at] : 0.0f;
        }
    }
    // Advanced once after all buffers, so that every channel reads the same stretch of the signal.
    host->m_inputPosition += frames;
    return noErr;
}

OSStatus AudioUnitHost::Render(UInt32 frames, Signal& output)
{
    AudioStreamBasicDescription format {};
    UInt32 size = sizeof format;
    AudioUnitGetProperty(m_unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size);
    const UInt32 channels = std::min(format.mChannelsPerFrame, kMaxChannels);
    // The buffers are made before the thread is marked, which keeps the host's own allocations out
    // of the count.
    output.assign(channels, std::vector<float>(frames, 0.0f));
    AudioBufferListN<kMaxChannels> list;
    list->mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c)
        list->mBuffers[c] = AudioBuffer { 1, frames * UInt32(sizeof(float)), output[c].data() };
    AudioTimeStamp stamp {};
    stamp.mSampleTime = m_sampleTime;
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    OSStatus status;
    {
        // Pull runs inside this scope too, so anything it allocated would be charged to the unit.
        // Allocations and frees are added up: one temporary block made and released counts 2.
        RealtimeThreadScope realtime;
        const std::uint64_t before = realtimeAllocationCount() + realtimeFreeCount();
        status = AudioUnitRender(m_unit, &flags, &stamp, 0, frames, list.list());
        m_renderAllocations += realtimeAllocationCount() + realtimeFreeCount() - before;
    }
    // Time moves on even when the render failed.
    m_sampleTime += frames;
    return status;
}

// Restarts the input and the sample time, but not the unit, whose internal state carries over from
// earlier renders. The block length must be above zero, because the loop advances by it.
AudioUnitHost::Signal AudioUnitHost::Process(const Signal& input, UInt32 block)
{
    SetInput(input);
    m_sampleTime = 0.0;
    // The first channel sets the length; longer channels are cut off there.
    const std::size_t length = input.empty() ? 0 : input[0].size();
    Signal result;
    for (std::size_t start = 0; start < length; start += block) {
        // The last block may be shorter: 1000 samples in blocks of 512 render as 512 and 488.
        const UInt32 frames = static_cast<UInt32>(std::min<std::size_t>(block, length - start));
        Signal output;
        // A failure drops the blocks already rendered; the empty answer looks the same as that for
        // an empty input.
        if (Render(frames, output) != noErr)
            return {};
        result.resize(output.size());
        for (std::size_t c = 0; c < output.size(); ++c)
            result[c].insert(result[c].end(), output[c].begin(), output[c].end());
    }
    return result;
}

} // namespace testsupport
