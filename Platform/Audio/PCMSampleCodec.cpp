/*
 * Converts between interleaved 32-bit floats and the bytes of a linear PCM buffer list.
 * IsSupported decides which formats may reach the constructor, which reduces a format to a sample
 * kind, a width, a layout and whether bytes need swapping; Decode and Encode then work from those
 * alone. The common layouts take tight loops, the others go sample by sample through ReadSample
 * and WriteSample. Neither direction measures the buffers, so a caller bounds its range with
 * FramesAvailable first.
 */
#include "Audio/PCMSampleCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Settled at compile time by the compiler's macros; without them the machine is taken as
// little-endian.
bool IsBigEndianMachine()
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return true;
#else
    return false;
#endif
}

void ReverseBytes(UInt8* bytes, UInt32 count) { std::reverse(bytes, bytes + count); }

// Scales a sample, rounds it and limits it to what Int holds. Positive full scale has no integer
// of its own: with scale 32768, 1.0 gives 32768 and is cut to 32767, while -1.0 gives exactly
// -32768. The limits apply in double, before the cast, because casting an out-of-range floating
// value to an integer is undefined.
template <class Int> Int ClampToInteger(float value, double scale)
{
    const double scaled = std::nearbyint(double(value) * scale);
    const double low = -scale;
    const double high = scale - 1.0;
    if (!(scaled >= low)) // NaN lands here too
        return scaled != scaled ? Int(0) : Int(low);
    return Int(std::min(scaled, high));
}

// The two layouts every export and feeder path uses get loops without a call per sample;
// they give the same values as ReadSample and WriteSample.
void EncodeInt16(const Float32* in, std::size_t count, UInt8* out, bool swap)
{
    for (std::size_t i = 0; i < count; ++i) {
        // A power of two only shifts the exponent, so single precision loses nothing against the
        // double used by ClampToInteger.
        float scaled = in[i] * 32768.0f;
        // NaN must become 0 before the limits: both comparisons are false for it, so it would pass
        // them and reach lrintf.
        scaled = scaled == scaled ? scaled : 0.0f;
        scaled = scaled < -32768.0f ? -32768.0f : scaled;
        scaled = scaled > 32767.0f ? 32767.0f : scaled;
        // Rounds halves to even in the default mode, as nearbyint does: 0.5 gives 0 and 1.5 gives
        // 2.
        UInt16 sample = UInt16(SInt16(std::lrintf(scaled)));
        if (swap)
            sample = __builtin_bswap16(sample);
        // The byte buffer need not be aligned for a 16-bit store; memcpy works at any address.
        std::memcpy(out + 2 * i, &sample, 2);
    }
}

void DecodeInt16(const UInt8* in, std::size_t count, Float32* out, bool swap)
{
    for (std::size_t i = 0; i < count; ++i) {
        UInt16 sample;
        std::memcpy(&sample, in + 2 * i, 2);
        if (swap)
            sample = __builtin_bswap16(sample);
        // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
        out[i] = float(SInt16(sample)) / 32768.0f;
    }
}

// Serves both directions, since it moves bytes without computing with them: values beyond 1.0 and
// NaN come through unchanged, where the integer kinds would limit them.
void CopyFloat32(const UInt8* in, std::size_t count, UInt8* out, bool swap)
{
    if (!swap) {
        std::memcpy(out, in, count * 4);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        UInt32 word;
        std::memcpy(&word, in + 4 * i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(out + 4 * i, &word, 4);
    }
}

} // namespace

bool PCMSampleCodec::IsSupported(const AudioStreamBasicDescription& format)
{
    // The rate range is tested in the positive and then negated, so a NaN rate is refused too.
    if (format.mFormatID != kAudioFormatLinearPCM || format.mChannelsPerFrame == 0
        || format.mChannelsPerFrame > kMaxChannels || format.mFramesPerPacket != 1
        || !(format.mSampleRate >= kMinSampleRate && format.mSampleRate <= kMaxSampleRate))
        return false;
    const bool isFloat = format.mFormatFlags & kAudioFormatFlagIsFloat;
    const UInt32 bits = format.mBitsPerChannel;
    if (isFloat ? (bits != 32 && bits != 64) : (bits != 16 && bits != 24 && bits != 32))
        return false;
    // ReadSample takes integers as signed around zero, so a format without the signed flag is
    // refused.
    if (!isFloat && !(format.mFormatFlags & kAudioFormatFlagIsSignedInteger))
        return false;
    const UInt32 sampleBytes = bits / 8;
    const bool interleaved = !(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
    // Only tightly packed samples pass: 24-bit interleaved stereo must state 3 * 2 = 6 bytes a
    // frame, so 24 bits carried in 4-byte slots (8 bytes a frame) are refused. With separate
    // buffers a frame counts one channel's sample.
    const UInt32 frameBytes = interleaved ? sampleBytes * format.mChannelsPerFrame : sampleBytes;
    return format.mBytesPerFrame == frameBytes && format.mBytesPerPacket == frameBytes;
}

// The format must have passed IsSupported: an integer width other than 16 or 24 is taken as Int32
// here without a check. Bytes are swapped when the format's order and the machine's differ,
// whichever of the two is big-endian.
PCMSampleCodec::PCMSampleCodec(const AudioStreamBasicDescription& format)
    : m_channels(format.mChannelsPerFrame)
    , m_bytesPerSample(format.mBitsPerChannel / 8)
    , m_interleaved(!(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved))
    , m_swap(bool(format.mFormatFlags & kAudioFormatFlagIsBigEndian) != IsBigEndianMachine())
{
    if (format.mFormatFlags & kAudioFormatFlagIsFloat)
        m_kind = format.mBitsPerChannel == 64 ? Kind::Float64 : Kind::Float32;
    else
        m_kind = format.mBitsPerChannel == 16 ? Kind::Int16 : format.mBitsPerChannel == 24 ? Kind::Int24 : Kind::Int32;
}

UInt32 PCMSampleCodec::FramesAvailable(const AudioBufferList& list, UInt32 startFrame) const
{
    if (list.mNumberBuffers < BufferCount())
        return 0;
    // Starts at the maximum and shrinks to the shortest buffer. Two float buffers of 400 and 480
    // bytes hold 100 and 120 frames; from frame 30 on that leaves 70. A buffer without data brings
    // the result to 0.
    UInt32 frames = UINT32_MAX;
    for (UInt32 b = 0; b < BufferCount(); ++b) {
        const AudioBuffer& buffer = list.mBuffers[b];
        const UInt32 held = buffer.mData ? buffer.mDataByteSize / BytesPerFrameInBuffer() : 0;
        // Compared before subtracting, because an unsigned difference would wrap to a huge count
        // when startFrame lies past the end.
        frames = std::min(frames, held > startFrame ? held - startFrame : 0);
    }
    return frames;
}

float PCMSampleCodec::ReadSample(const UInt8* source) const
{
    // Eight bytes hold the widest kind, Float64. Copying first also lets the source sit at any
    // address and leaves it unchanged by the swap.
    UInt8 bytes[8];
    std::memcpy(bytes, source, m_bytesPerSample);
    if (m_swap)
        ReverseBytes(bytes, m_bytesPerSample);
    switch (m_kind) {
    case Kind::Float32: {
        Float32 value;
        std::memcpy(&value, bytes, 4);
        return value;
    }
    case Kind::Float64: {
        Float64 value;
        std::memcpy(&value, bytes, 8);
        return float(value);
    }
    case Kind::Int16: {
        SInt16 value;
        std::memcpy(&value, bytes, 2);
        return float(value) / 32768.0f;
    }
    case Kind::Int24: {
        // Three bytes in native order, widened with their sign.
        const bool big = IsBigEndianMachine();
        const UInt32 high = big ? bytes[0] : bytes[2];
        const UInt32 mid = bytes[1];
        const UInt32 low = big ? bytes[2] : bytes[0];
        // The sample goes into the top 24 bits so that its sign bit becomes the word's, and the
        // shift back spreads it. Little-endian bytes 00 00 80 give 0x80000000, then -8388608,
        // which reads as -1.0.
        SInt32 value = SInt32((high << 24) | (mid << 16) | (low << 8)) >> 8;
        return float(double(value) / 8388608.0);
    }
    case Kind::Int32: {
        SInt32 value;
        std::memcpy(&value, bytes, 4);
        // A double holds any 32-bit integer exactly, so the value is rounded only once, on
        // narrowing to float.
        return float(double(value) / 2147483648.0);
    }
    }
    return 0.0f;
}

void PCMSampleCodec::WriteSample(float value, UInt8* target) const
{
    UInt8 bytes[8];
    switch (m_kind) {
    case Kind::Float32:
        std::memcpy(bytes, &value, 4);
        break;
    case Kind::Float64: {
        Float64 wide = value;
        std::memcpy(bytes, &wide, 8);
        break;
    }
    case Kind::Int16: {
        SInt16 sample = ClampToInteger<SInt16>(value, 32768.0);
        std::memcpy(bytes, &sample, 2);
        break;
    }
    case Kind::Int24: {
        // As an unsigned word the shifts pick out two's complement bytes: -1.0 gives -8388608,
        // whose low 24 bits are 0x800000, stored natively on a little-endian machine as 00 00 80.
        const UInt32 sample = UInt32(ClampToInteger<SInt32>(value, 8388608.0));
        const bool big = IsBigEndianMachine();
        bytes[big ? 0 : 2] = UInt8(sample >> 16);
        bytes[1] = UInt8(sample >> 8);
        bytes[big ? 2 : 0] = UInt8(sample);
        break;
    }
    case Kind::Int32: {
        SInt32 sample = ClampToInteger<SInt32>(value, 2147483648.0);
        std::memcpy(bytes, &sample, 4);
        break;
    }
    }
    // Each case above leaves native order, so one reversal over the sample's width serves them
    // all.
    if (m_swap)
        ReverseBytes(bytes, m_bytesPerSample);
    std::memcpy(target, bytes, m_bytesPerSample);
}

// Needs room in out for frames times the channel count, and startFrame + frames within what the
// buffers hold.
void PCMSampleCodec::Decode(const AudioBufferList& list, UInt32 startFrame, UInt32 frames, Float32* out) const
{
    const UInt32 stride = BytesPerFrameInBuffer();
    if (m_interleaved && (m_kind == Kind::Int16 || m_kind == Kind::Float32)) {
        const UInt8* base = static_cast<const UInt8*>(list.mBuffers[0].mData) + std::size_t(startFrame) * stride;
        const std::size_t count = std::size_t(frames) * m_channels;
        if (m_kind == Kind::Int16)
            DecodeInt16(base, count, out, m_swap);
        else
            CopyFloat32(base, count, reinterpret_cast<UInt8*>(out), m_swap);
        return;
    }
    if (!m_interleaved && m_kind == Kind::Float32) {
        // A mixer's own layout, one float buffer per channel: woven into frames without a call per sample.
        if (m_channels == 2 && !m_swap) {
            // The stereo mix of every export: one pass that the compiler turns into vector interleaving.
            const auto* left = static_cast<const Float32*>(list.mBuffers[0].mData) + startFrame;
            const auto* right = static_cast<const Float32*>(list.mBuffers[1].mData) + startFrame;
            for (UInt32 f = 0; f < frames; ++f) {
                out[2 * std::size_t(f)] = left[f];
                out[2 * std::size_t(f) + 1] = right[f];
            }
            return;
        }
        // Takes one buffer at a time and fills every m_channels-th float: with 3 channels, buffer
        // 1 goes to out[1], out[4], out[7].
        for (UInt32 b = 0; b < m_channels; ++b) {
            const UInt8* base = static_cast<const UInt8*>(list.mBuffers[b].mData) + std::size_t(startFrame) * 4;
            for (UInt32 f = 0; f < frames; ++f) {
                UInt32 word;
                std::memcpy(&word, base + std::size_t(f) * 4, 4);
                if (m_swap)
                    word = __builtin_bswap32(word);
                std::memcpy(out + std::size_t(f) * m_channels + b, &word, 4);
            }
        }
        return;
    }
    // What remains is Float64, Int24 and Int32 in either layout, and Int16 in separate buffers.
    // Interleaved data makes one pass of the outer loop, separate buffers one pass per channel.
    for (UInt32 b = 0; b < BufferCount(); ++b) {
        const UInt8* base = static_cast<const UInt8*>(list.mBuffers[b].mData) + std::size_t(startFrame) * stride;
        for (UInt32 f = 0; f < frames; ++f) {
            const UInt8* frame = base + std::size_t(f) * stride;
            if (m_interleaved) {
                for (UInt32 c = 0; c < m_channels; ++c)
                    out[std::size_t(f) * m_channels + c] = ReadSample(frame + c * m_bytesPerSample);
            } else {
                out[std::size_t(f) * m_channels + b] = ReadSample(frame);
            }
        }
    }
}

void PCMSampleCodec::Encode(const Float32* in, UInt32 frames, AudioBufferList& list, UInt32 startFrame) const
{
    const UInt32 stride = BytesPerFrameInBuffer();
    if (m_interleaved && (m_kind == Kind::Int16 || m_kind == Kind::Float32)) {
        UInt8* base = static_cast<UInt8*>(list.mBuffers[0].mData) + std::size_t(startFrame) * stride;
        const std::size_t count = std::size_t(frames) * m_channels;
        if (m_kind == Kind::Int16)
            EncodeInt16(in, count, base, m_swap);
        else
            CopyFloat32(reinterpret_cast<const UInt8*>(in), count, base, m_swap);
        return;
    }
    // Separate Float32 buffers come this way too, unlike in Decode; WriteSample copies their bits
    // unchanged apart from the byte order.
    for (UInt32 b = 0; b < BufferCount(); ++b) {
        UInt8* base = static_cast<UInt8*>(list.mBuffers[b].mData) + std::size_t(startFrame) * stride;
        for (UInt32 f = 0; f < frames; ++f) {
            UInt8* frame = base + std::size_t(f) * stride;
            if (m_interleaved) {
                for (UInt32 c = 0; c < m_channels; ++c)
                    WriteSample(in[std::size_t(f) * m_channels + c], frame + c * m_bytesPerSample);
            } else {
                WriteSample(in[std::size_t(f) * m_channels + b], frame);
            }
        }
    }
}
