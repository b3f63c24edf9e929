#pragma once
// Reads and writes linear PCM samples of any supported layout (float 32 or 64,
// signed integer 16, 24 or 32, either byte order, interleaved or one buffer per
// channel) to and from interleaved 32-bit float frames.
#include <cstddef>

#include "Audio/CoreAudioTypes.h"

class PCMSampleCodec {
public:
    static constexpr UInt32 kMaxChannels = 64;
    static constexpr Float64 kMinSampleRate = 1.0;
    static constexpr Float64 kMaxSampleRate = 10'000'000.0;

    // False for formats the codec cannot read or write.
    static bool IsSupported(const AudioStreamBasicDescription& format);

    explicit PCMSampleCodec(const AudioStreamBasicDescription& format);

    // Buffers a buffer list of this format has.
    UInt32 BufferCount() const { return m_interleaved ? 1 : m_channels; }
    // Bytes one frame takes in one buffer.
    UInt32 BytesPerFrameInBuffer() const { return m_interleaved ? m_bytesPerSample * m_channels : m_bytesPerSample; }
    // Frames the buffers hold from the given frame on, limited by the smallest buffer.
    UInt32 FramesAvailable(const AudioBufferList& list, UInt32 startFrame) const;

    // frames frames from frame startFrame of list into interleaved floats.
    void Decode(const AudioBufferList& list, UInt32 startFrame, UInt32 frames, Float32* out) const;
    // frames interleaved floats into list from frame startFrame on.
    void Encode(const Float32* in, UInt32 frames, AudioBufferList& list, UInt32 startFrame) const;

private:
    enum class Kind { Float32, Float64, Int16, Int24, Int32 };

    float ReadSample(const UInt8* bytes) const;
    void WriteSample(float value, UInt8* bytes) const;

    Kind m_kind;
    UInt32 m_channels;
    UInt32 m_bytesPerSample;
    bool m_interleaved;
    bool m_swap;
};
