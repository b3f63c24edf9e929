/*
 * Converts interleaved sample frames between integer and float formats of either byte order, by
 * way of one common double scale. convert picks a read function for the input format and a write
 * function for the output format once, then runs each sample through the pair, mixing or repeating
 * channels when the counts differ. toFloat and fromFloat are the same path with 32-bit float on
 * one side. Nothing is resampled: one frame in gives one frame out.
 */
#include "Plinthe/CSampleConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Zeltrix/CException.h"

namespace loop {

namespace {

// Samples travel as doubles scaled so that integer full scale is 2^31: every
// integer width and both float widths are represented exactly.
constexpr double kFullScale = 2147483648.0;

using ReadFunction = double (*)(const std::uint8_t*);
using WriteFunction = void (*)(std::uint8_t*, double);

// Builds the value from its most significant byte down: little-endian bytes 01 02 03 give
// 0x030201.
template <bool kBig> std::uint32_t load(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint32_t(p[kBig ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return v;
}
template <bool kBig> void store(std::uint8_t* p, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[kBig ? i : bytes - 1 - i] = std::uint8_t(v >> (8 * (bytes - 1 - i)));
}

// Unsigned bytes are centred on 128, so 128 is silence and 0 is negative full scale, -2^31.
double readU8(const std::uint8_t* p) { return (int(p[0]) - 128) * 16777216.0; }
double readS8(const std::uint8_t* p) { return std::int8_t(p[0]) * 16777216.0; }
template <bool kBig, int kBytes> double readInt(const std::uint8_t* p)
{
    // Shifting the sample to the top puts its sign bit at bit 31, so the cast below gets the sign
    // right at every width: 16-bit 0xFFFF becomes 0xFFFF0000, which is -65536, one 16-bit step
    // below zero.
    const std::uint32_t raw = load<kBig>(p, kBytes) << (32 - 8 * kBytes);
    return double(std::int32_t(raw));
}
template <bool kBig> double readFloat32(const std::uint8_t* p)
{
    const std::uint32_t raw = load<kBig>(p, 4);
    float f;
    std::memcpy(&f, &raw, 4);
    return double(f) * kFullScale;
}
template <bool kBig> double readFloat64(const std::uint8_t* p)
{
    // load returns at most 32 bits, so the value is joined from two halves; the byte order decides
    // which half comes first.
    const std::uint64_t raw
        = (std::uint64_t(load<kBig>(p + (kBig ? 0 : 4), 4)) << 32) | load<kBig>(p + (kBig ? 4 : 0), 4);
    double d;
    std::memcpy(&d, &raw, 8);
    return d * kFullScale;
}

// Rounds to the nearest step of the target width, ties going up, and clamps. For 16 bits a step is
// 65536, so float 1.0, held as 2^31, scales to 32768 and is clamped to 32767.
template <int kBytes> std::int64_t quantize(double v)
{
    constexpr double step = double(1ull << (32 - 8 * kBytes));
    constexpr std::int64_t top = (1ll << (8 * kBytes - 1)) - 1;
    // Only NaN differs from itself. It would pass through the clamp, and casting it to an integer
    // is undefined, so it becomes silence.
    if (!(v == v))
        return 0;
    const double scaled = std::floor(v / step + 0.5);
    return std::int64_t(std::clamp(scaled, double(-top - 1), double(top)));
}
void writeU8(std::uint8_t* p, double v) { p[0] = std::uint8_t(quantize<1>(v) + 128); }
void writeS8(std::uint8_t* p, double v) { p[0] = std::uint8_t(std::int8_t(quantize<1>(v))); }
template <bool kBig, int kBytes> void writeInt(std::uint8_t* p, double v)
{
    // The unsigned cast keeps the two's complement pattern and store writes just the low bytes: -1
    // in 16 bits is FF FF.
    store<kBig>(p, std::uint32_t(quantize<kBytes>(v)), kBytes);
}
template <bool kBig> void writeFloat32(std::uint8_t* p, double v)
{
    // Float output is not clamped, so values beyond full scale are kept.
    const float f = float(v / kFullScale);
    std::uint32_t raw;
    std::memcpy(&raw, &f, 4);
    store<kBig>(p, raw, 4);
}
template <bool kBig> void writeFloat64(std::uint8_t* p, double v)
{
    const double d = v / kFullScale;
    std::uint64_t raw;
    std::memcpy(&raw, &d, 8);
    store<kBig>(p + (kBig ? 0 : 4), std::uint32_t(raw >> 32), 4);
    store<kBig>(p + (kBig ? 4 : 0), std::uint32_t(raw), 4);
}

void checkSupported(const FormatInfo& format)
{
    if (!format.isSupported())
        throw zeltrix::CParamException("Unsupported sample format: %u-bit, %u channels, flags %u",
            format.mBitsPerChannel, format.mChannelsPerFrame, format.mFormatFlags);
}

template <bool kBig> ReadFunction readerFor(const FormatInfo& f)
{
    // A float width other than 32 is taken as 64, and an integer width not listed below as 32, so
    // the format must have passed checkSupported first.
    if (f.isFloat())
        return f.mBitsPerChannel == 32 ? readFloat32<kBig> : readFloat64<kBig>;
    switch (f.mBitsPerChannel) {
    case 8:
        return f.isSignedInteger() ? readS8 : readU8;
    case 16:
        return readInt<kBig, 2>;
    case 24:
        return readInt<kBig, 3>;
    default:
        return readInt<kBig, 4>;
    }
}
template <bool kBig> WriteFunction writerFor(const FormatInfo& f)
{
    if (f.isFloat())
        return f.mBitsPerChannel == 32 ? writeFloat32<kBig> : writeFloat64<kBig>;
    switch (f.mBitsPerChannel) {
    case 8:
        return f.isSignedInteger() ? writeS8 : writeU8;
    case 16:
        return writeInt<kBig, 2>;
    case 24:
        return writeInt<kBig, 3>;
    default:
        return writeInt<kBig, 4>;
    }
}
ReadFunction readerFor(const FormatInfo& f)
{
    checkSupported(f);
    return f.isBigEndian() ? readerFor<true>(f) : readerFor<false>(f);
}
WriteFunction writerFor(const FormatInfo& f)
{
    checkSupported(f);
    return f.isBigEndian() ? writerFor<true>(f) : writerFor<false>(f);
}

} // namespace

void CSampleConverter::convert(
    const FormatInfo& from, const void* input, const FormatInfo& to, void* output, std::size_t frames)
{
    // Both formats are checked here, so an unsupported one throws before any output is written.
    const ReadFunction read = readerFor(from);
    const WriteFunction write = writerFor(to);
    const auto* in = static_cast<const std::uint8_t*>(input);
    auto* out = static_cast<std::uint8_t*>(output);
    const std::uint32_t inChannels = from.mChannelsPerFrame;
    const std::uint32_t outChannels = to.mChannelsPerFrame;
    const std::uint32_t inBytes = from.bytesPerSample();
    const std::uint32_t outBytes = to.bytesPerSample();

    // With equal channel counts, frame boundaries do not matter and the data is one run of
    // samples.
    if (inChannels == outChannels) {
        const std::size_t samples = frames * inChannels;
        for (std::size_t i = 0; i < samples; ++i, in += inBytes, out += outBytes)
            write(out, read(in));
        return;
    }
    for (std::size_t frame = 0; frame < frames; ++frame, in += from.mBytesPerFrame, out += to.mBytesPerFrame) {
        if (outChannels == 1) {
            double sum = 0.0;
            for (std::uint32_t c = 0; c < inChannels; ++c)
                sum += read(in + c * inBytes);
            // The average, unlike the sum, cannot exceed the loudest channel: 1000 and 3000 give
            // 2000.
            write(out, sum / inChannels);
            continue;
        }
        // Missing channels repeat the last input channel, so mono fills both sides of stereo;
        // surplus input channels are dropped.
        for (std::uint32_t c = 0; c < outChannels; ++c)
            write(out + c * outBytes, read(in + std::min(c, inChannels - 1) * inBytes));
    }
}

void CSampleConverter::toFloat(const FormatInfo& from, const void* input, float* output, std::size_t frames)
{
    // The channel count is kept, so output needs room for frames times channels floats. A 16-bit
    // -32768 arrives as -1.0 and 16384 as 0.5.
    FormatInfo native
        = FormatInfo::linearPCM(from.mSampleRate, from.mChannelsPerFrame, 32, true, kFormatFlagsNativeEndian != 0);
    convert(from, input, native, output, frames);
}

void CSampleConverter::fromFloat(const float* input, const FormatInfo& to, void* output, std::size_t frames)
{
    FormatInfo native
        = FormatInfo::linearPCM(to.mSampleRate, to.mChannelsPerFrame, 32, true, kFormatFlagsNativeEndian != 0);
    // Floats beyond plus or minus 1.0 are clamped when the target is an integer format.
    convert(native, input, to, output, frames);
}

} // namespace loop
