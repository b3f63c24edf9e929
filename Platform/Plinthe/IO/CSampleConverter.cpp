/*
 * Converts interleaved samples between layouts and channel counts; sample rates are neither
 * compared nor changed. convert first tries the direct loops, convertDirectly for equal channel
 * counts and mixDirectly for 16-bit stereo to mono floats. Any other pair goes sample by sample
 * through a reader and a writer chosen from the two formats, with a scaled double between them.
 * Scaling, rounding and clamping are thus written twice, and a change to one path has to be made
 * in the other for results to stay alike. toFloat and fromFloat are convert with native floats on
 * one side.
 */
#include "Plinthe/IO/CSampleConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Zeltrix/CException.h"

namespace loop {

namespace {

// Samples travel as doubles scaled so that integer full scale is 2^31: every
// integer width and both float widths are represented exactly.
constexpr double kFullScale = 2147483648.0;

using ReadFunction = double (*)(const std::uint8_t*);
using WriteFunction = void (*)(std::uint8_t*, double);

// Builds the number from its top byte down, whatever the machine's own order; kBig picks the end
// of the memory that holds the top byte. The bytes 12 34 56 give 0x123456 when big-endian and
// 0x563412 when not.
template <bool kBig> std::uint32_t load(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint32_t(p[kBig ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return v;
}
// The reverse of load. Only the low bytes of v are kept, which is all a negative number needs: -2
// in three big-endian bytes is FF FF FE.
template <bool kBig> void store(std::uint8_t* p, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[kBig ? i : bytes - 1 - i] = std::uint8_t(v >> (8 * (bytes - 1 - i)));
}

// Unsigned 8-bit samples have their zero at 128: 0 becomes -2^31, 128 becomes 0 and 255 becomes
// 127 * 2^24.
double readU8(const std::uint8_t* p) { return (int(p[0]) - 128) * 16777216.0; }
double readS8(const std::uint8_t* p) { return std::int8_t(p[0]) * 16777216.0; }
template <bool kBig, int kBytes> double readInt(const std::uint8_t* p)
{
    // Moved to the top of the 32 bits, which puts the sign in bit 31 and scales the sample in one
    // step: the 16-bit 0x8000 becomes 0x80000000, read as -2^31, and 0x4000 becomes 2^30, half of
    // full scale.
    const std::uint32_t raw = load<kBig>(p, kBytes) << (32 - 8 * kBytes);
    return double(std::int32_t(raw));
}
// Nothing is clipped on reading: a float above 1.0 goes past kFullScale and stays so unless an
// integer writer clamps it.
template <bool kBig> double readFloat32(const std::uint8_t* p)
{
    const std::uint32_t raw = load<kBig>(p, 4);
    float f;
    std::memcpy(&f, &raw, 4);
    return double(f) * kFullScale;
}
template <bool kBig> double readFloat64(const std::uint8_t* p)
{
    // The half with the sign and exponent comes first in big-endian data and second in
    // little-endian data.
    const std::uint64_t raw
        = (std::uint64_t(load<kBig>(p + (kBig ? 0 : 4), 4)) << 32) | load<kBig>(p + (kBig ? 4 : 0), 4);
    double d;
    std::memcpy(&d, &raw, 8);
    return d * kFullScale;
}

// Rounds to the nearest step of the target width, halves upwards, then clamps. For two bytes the
// step is 65536: 98304 is 1.5 steps and gives 2, -98304 gives -1, and 2^31 gives 32768, clamped to
// 32767.
template <int kBytes> std::int64_t quantize(double v)
{
    constexpr double step = double(1ull << (32 - 8 * kBytes));
    constexpr std::int64_t top = (1ll << (8 * kBytes - 1)) - 1;
    // Only NaN differs from itself. It has to be caught here, since the clamp would not stop it
    // and casting it to an integer is undefined.
    if (!(v == v))
        return 0;
    const double scaled = std::floor(v / step + 0.5);
    // Clamped while still a double, because an infinity or a huge value cast to an integer is
    // undefined too. The range reaches one further down than up, as two's complement does.
    return std::int64_t(std::clamp(scaled, double(-top - 1), double(top)));
}
// quantize answers -128 to 127, so adding 128 gives 0 to 255.
void writeU8(std::uint8_t* p, double v) { p[0] = std::uint8_t(quantize<1>(v) + 128); }
void writeS8(std::uint8_t* p, double v) { p[0] = std::uint8_t(std::int8_t(quantize<1>(v))); }
template <bool kBig, int kBytes> void writeInt(std::uint8_t* p, double v)
{
    store<kBig>(p, std::uint32_t(quantize<kBytes>(v)), kBytes);
}
template <bool kBig> void writeFloat32(std::uint8_t* p, double v)
{
    // Dividing by a power of two loses nothing here, so the one rounding is the cast to float. The
    // largest 32-bit integer, 2147483647, rounds up to 1.0, and the clamp in quantize brings it
    // back on the way to integers.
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

// Has to come before the choice of a function: the switches in the readerFor and writerFor
// templates take any integer width they do not list as 32 bits, and any float width but 32 as 64.
void checkSupported(const FormatInfo& format)
{
    if (!format.isSupported())
        throw zeltrix::CParamException("Unsupported sample format: %u-bit, %u channels, flags %u",
            format.mBitsPerChannel, format.mChannelsPerFrame, format.mFormatFlags);
}

template <bool kBig> ReadFunction readerFor(const FormatInfo& f)
{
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
// The byte order is settled once here as a template argument, so the function called for each
// sample does not test it.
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

// ---- Direct loops for the layouts loops and the engine use, with the same results as the general path ----

enum class Layout { kInt8Signed, kInt8Unsigned, kInt16, kInt24, kInt32, kFloat32, kOther };

// Names the sample type only; the byte order is told apart by isForeignOrder. 64-bit floats and
// unlisted integer widths are kOther, which convertDirectly has no loop for, so they take the
// general path.
Layout layoutOf(const FormatInfo& f)
{
    if (f.isFloat())
        return f.mBitsPerChannel == 32 ? Layout::kFloat32 : Layout::kOther;
    switch (f.mBitsPerChannel) {
    case 8:
        return f.isSignedInteger() ? Layout::kInt8Signed : Layout::kInt8Unsigned;
    case 16:
        return Layout::kInt16;
    case 24:
        return Layout::kInt24;
    case 32:
        return Layout::kInt32;
    default:
        return Layout::kOther;
    }
}

// True when a sample's bytes must be reversed for this machine. For one-byte samples the answer
// has no meaning, and their loops do not use it.
bool isForeignOrder(const FormatInfo& f) { return f.isBigEndian() != (kFormatFlagsNativeEndian != 0); }

// memcpy because p need not be aligned: samples may start at any byte.
template <bool kSwap> std::uint16_t load16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return kSwap ? std::uint16_t((v >> 8) | (v << 8)) : v;
}
template <bool kSwap> void store16(std::uint8_t* p, std::uint16_t v)
{
    if (kSwap)
        v = std::uint16_t((v >> 8) | (v << 8));
    std::memcpy(p, &v, 2);
}
template <bool kSwap> std::uint32_t load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return kSwap ? __builtin_bswap32(v) : v;
}
template <bool kSwap> void store32(std::uint8_t* p, std::uint32_t v)
{
    if (kSwap)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// Integer samples as the general path scales them: a power of two, so every value is exact.
template <Layout kIn, bool kSwap> float integerToFloat(const std::uint8_t* p)
{
    // 16384 gives 0.5 and -32768 gives -1.0; the largest value, 32767, stays just below 1.0.
    if constexpr (kIn == Layout::kInt16)
        return float(std::int16_t(load16<kSwap>(p))) * (1.0f / 32768.0f);
    else if constexpr (kIn == Layout::kInt24) {
        // The 24 bits fit a float exactly.
        const std::uint32_t raw = kSwap == (kFormatFlagsNativeEndian == 0)
            ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8)
            : (std::uint32_t(p[2]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[0]) << 8);
        // raw holds the sample in its upper 24 bits, put together big-endian first when a swap is
        // asked for on a little-endian machine or none on a big-endian one. Shifting down as a
        // signed number keeps the sign: 0xFFFFFF00 is -256 and gives -1.
        return float(std::int32_t(raw) >> 8) * (1.0f / 8388608.0f);
    } else {
        // Rounded once to float, then scaled by a power of two, as the general path does in double precision.
        return float(std::int32_t(load32<kSwap>(p))) * (1.0f / 2147483648.0f);
    }
}

template <bool kSwapOut> void storeFloat(std::uint8_t* p, float value)
{
    std::uint32_t raw;
    std::memcpy(&raw, &value, 4);
    store32<kSwapOut>(p, raw);
}

// A float as the nearest 16-bit integer, halves rounded up, clamped; NaN is 0, as the general path has it.
inline std::int16_t floatToInt16(float value)
{
    const double t = double(value) * 32768.0 + 0.5;
    if (!(t == t))
        return 0;
    // Both limits are tested before the cast, which must not see a value outside the int32 range.
    // 1.0 gives 32768.5 and stops here; -1.0 gives -32767.5, passes both tests and ends as -32768
    // below.
    if (t >= 32767.0)
        return 32767;
    if (t < -32768.0)
        return -32768;
    auto whole = std::int32_t(t);
    // The cast cuts towards zero, one too high for a negative t with a fraction: -2.5 becomes -2,
    // and taking one off gives the floor, -3.
    whole -= double(whole) > t ? 1 : 0;
    return std::int16_t(whole);
}

template <Layout kIn, bool kSwapIn, bool kSwapOut>
void integerToFloats(const std::uint8_t* in, std::uint8_t* out, std::size_t samples, std::uint32_t inBytes)
{
    for (std::size_t i = 0; i < samples; ++i)
        storeFloat<kSwapOut>(out + 4 * i, integerToFloat<kIn, kSwapIn>(in + inBytes * i));
}

template <bool kSwapIn, bool kSwapOut>
void floatsToInt16(const std::uint8_t* in, std::uint8_t* out, std::size_t samples)
{
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint32_t raw = load32<kSwapIn>(in + 4 * i);
        float value;
        std::memcpy(&value, &raw, 4);
        store16<kSwapOut>(out + 2 * i, std::uint16_t(floatToInt16(value)));
    }
}

template <bool kSwapIn, bool kSwapOut>
void int8ToInt16(const std::uint8_t* in, std::uint8_t* out, std::size_t samples, bool isSigned)
{
    for (std::size_t i = 0; i < samples; ++i) {
        const int value = isSigned ? int(std::int8_t(in[i])) : int(in[i]) - 128;
        // One 8-bit step is 256 steps of 16 bits: -128 becomes -32768 and 127 becomes 32512, not
        // 32767.
        store16<kSwapOut>(out + 2 * i, std::uint16_t(std::int16_t(value * 256)));
    }
}

// Four samples per 64-bit word, from in to out, which may be the same memory.
inline std::uint64_t swapLanes16(std::uint64_t v)
{
    // Each byte trades places with its neighbour in the same sample: 0x1122334455667788 becomes
    // 0x2211443366558877. The masks keep shifted bits from running into the next sample.
    return ((v >> 8) & 0x00FF00FF00FF00FFull) | ((v & 0x00FF00FF00FF00FFull) << 8);
}

[[gnu::always_inline]] inline void swapWords16(const std::uint8_t* in, std::uint8_t* out, std::size_t words)
{
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t v;
        std::memcpy(&v, in + 8 * i, 8);
        v = swapLanes16(v);
        std::memcpy(out + 8 * i, &v, 8);
    }
}

#if defined(__x86_64__)
// Written out in vector registers: GCC at -O2 leaves the word loop above scalar.
__attribute__((target("avx2"))) void swapWords16AVX2(const std::uint8_t* in, std::uint8_t* out, std::size_t words)
{
    std::size_t i = 0;
    // Four words, 16 samples, a turn, with loads and stores that need no alignment. Each register
    // is loaded whole before it is stored, so working in place is fine.
    for (; i + 4 <= words; i += 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * i));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + 8 * i), _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8)));
    }
    // At most three words are left, and i is the first one not yet done.
    swapWords16(in + 8 * i, out + 8 * i, words - i);
}

// The same with 128-bit registers, two words a turn. Every x86-64 processor has SSE2, so it needs
// no check.
void swapWords16SSE2(const std::uint8_t* in, std::uint8_t* out, std::size_t words)
{
    std::size_t i = 0;
    for (; i + 2 <= words; i += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * i));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + 8 * i), _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
    swapWords16(in + 8 * i, out + 8 * i, words - i);
}

bool processorHasAVX2()
{
    __builtin_cpu_init(); // may run before the runtime's own initialisation when called from a constructor
    return __builtin_cpu_supports("avx2");
}

// Asked once, while the program's statics are set up. A conversion run from another static's
// initialiser before that finds false and takes the SSE2 loop, with the same result.
const bool kHasAVX2 = processorHasAVX2();
#endif

void swapEach16(const std::uint8_t* in, std::uint8_t* out, std::size_t samples)
{
    const std::size_t words = samples / 4;
#if defined(__x86_64__)
    if (kHasAVX2)
        swapWords16AVX2(in, out, words);
    else
        swapWords16SSE2(in, out, words);
#else
    swapWords16(in, out, words);
#endif
    // The samples that do not fill a word: of 11, two words take 8 and this loop takes the last 3.
    for (std::size_t i = words * 4; i < samples; ++i)
        store16<true>(out + 2 * i, load16<false>(in + 2 * i));
}

void swapEach32(const std::uint8_t* in, std::uint8_t* out, std::size_t samples)
{
    for (std::size_t i = 0; i < samples; ++i)
        store32<true>(out + 4 * i, load32<false>(in + 4 * i));
}

// Turns the two run-time byte orders into template arguments, so the choice is made once a call
// and not once a sample.
template <Layout kIn>
void integerToFloats(
    bool swapIn, bool swapOut, const std::uint8_t* in, std::uint8_t* out, std::size_t samples, std::uint32_t inBytes)
{
    if (swapIn)
        swapOut ? integerToFloats<kIn, true, true>(in, out, samples, inBytes)
                : integerToFloats<kIn, true, false>(in, out, samples, inBytes);
    else
        swapOut ? integerToFloats<kIn, false, true>(in, out, samples, inBytes)
                : integerToFloats<kIn, false, false>(in, out, samples, inBytes);
}

// Converts with a direct loop when one exists for the pair of layouts (same channel count); false otherwise.
// Input and output may be the same memory when their samples are the same size.
bool convertDirectly(
    const FormatInfo& from, const std::uint8_t* in, const FormatInfo& to, std::uint8_t* out, std::size_t samples)
{
    const Layout source = layoutOf(from);
    const Layout target = layoutOf(to);
    const bool swapIn = isForeignOrder(from);
    const bool swapOut = isForeignOrder(to);
    // With the same layout on both sides only the byte order can differ. The other layouts have no
    // loop to themselves: 24-bit to 24-bit, for one, ends in false and takes the general path.
    if (source == target && (source == Layout::kInt16 || source == Layout::kFloat32)) {
        const std::uint32_t bytes = from.bytesPerSample();
        if (swapIn == swapOut) {
            // memmove, since the two ranges may overlap; at the same address the bytes are already
            // in place.
            if (in != out)
                std::memmove(out, in, samples * bytes);
        } else if (bytes == 2) {
            swapEach16(in, out, samples);
        } else {
            swapEach32(in, out, samples);
        }
        return true;
    }
    if (target == Layout::kFloat32) {
        switch (source) {
        case Layout::kInt16:
            integerToFloats<Layout::kInt16>(swapIn, swapOut, in, out, samples, 2);
            return true;
        case Layout::kInt24:
            integerToFloats<Layout::kInt24>(swapIn, swapOut, in, out, samples, 3);
            return true;
        case Layout::kInt32:
            integerToFloats<Layout::kInt32>(swapIn, swapOut, in, out, samples, 4);
            return true;
        // 8-bit integers and 64-bit floats have no direct loop to floats.
        default:
            return false;
        }
    }
    if (target == Layout::kInt16 && source == Layout::kFloat32) {
        if (swapIn)
            swapOut ? floatsToInt16<true, true>(in, out, samples) : floatsToInt16<true, false>(in, out, samples);
        else
            swapOut ? floatsToInt16<false, true>(in, out, samples) : floatsToInt16<false, false>(in, out, samples);
        return true;
    }
    if (target == Layout::kInt16 && (source == Layout::kInt8Signed || source == Layout::kInt8Unsigned)) {
        const bool isSigned = source == Layout::kInt8Signed;
        // The input order is fixed at false because a single byte has none.
        swapOut ? int8ToInt16<false, true>(in, out, samples, isSigned)
                : int8ToInt16<false, false>(in, out, samples, isSigned);
        return true;
    }
    // Nothing has been written when false comes back, so the caller can still take another path.
    return false;
}

// Stereo 16-bit samples mixed to one float channel: the mean of the two, (left + right) / 65536, which is exact
// in a float, as the general path's sum in double precision gives it.
template <bool kSwapIn, bool kSwapOut>
void stereoInt16ToMonoFloats(const std::uint8_t* in, std::uint8_t* out, std::size_t frames)
{
    for (std::size_t i = 0; i < frames; ++i) {
        // Added as int, since the sum of two 16-bit samples may not fit 16 bits. Left 100 and
        // right 101 give 201 / 65536, the same as the mean 100.5 / 32768.
        const int sum
            = int(std::int16_t(load16<kSwapIn>(in + 4 * i))) + int(std::int16_t(load16<kSwapIn>(in + 4 * i + 2)));
        storeFloat<kSwapOut>(out + 4 * i, float(sum) * (1.0f / 65536.0f));
    }
}

bool mixDirectly(
    const FormatInfo& from, const std::uint8_t* in, const FormatInfo& to, std::uint8_t* out, std::size_t frames)
{
    // Only this one mix has a loop; other changes of channel count are left to convert's general
    // path.
    if (from.mChannelsPerFrame != 2 || to.mChannelsPerFrame != 1 || layoutOf(from) != Layout::kInt16
        || layoutOf(to) != Layout::kFloat32)
        return false;
    const bool swapIn = isForeignOrder(from);
    if (isForeignOrder(to))
        swapIn ? stereoInt16ToMonoFloats<true, true>(in, out, frames)
               : stereoInt16ToMonoFloats<false, true>(in, out, frames);
    else
        swapIn ? stereoInt16ToMonoFloats<true, false>(in, out, frames)
               : stereoInt16ToMonoFloats<false, false>(in, out, frames);
    return true;
}

} // namespace

void CSampleConverter::convert(
    const FormatInfo& from, const void* input, const FormatInfo& to, void* output, std::size_t frames)
{
    // An unsupported format is not refused here but falls through to readerFor or writerFor, which
    // throw before any output is written.
    if (from.mChannelsPerFrame == to.mChannelsPerFrame && from.isSupported() && to.isSupported()
        && convertDirectly(from, static_cast<const std::uint8_t*>(input), to, static_cast<std::uint8_t*>(output),
            frames * from.mChannelsPerFrame))
        return;
    if (from.isSupported() && to.isSupported()
        && mixDirectly(from, static_cast<const std::uint8_t*>(input), to, static_cast<std::uint8_t*>(output), frames))
        return;
    const ReadFunction read = readerFor(from);
    const WriteFunction write = writerFor(to);
    const auto* in = static_cast<const std::uint8_t*>(input);
    auto* out = static_cast<std::uint8_t*>(output);
    const std::uint32_t inChannels = from.mChannelsPerFrame;
    const std::uint32_t outChannels = to.mChannelsPerFrame;
    const std::uint32_t inBytes = from.bytesPerSample();
    const std::uint32_t outBytes = to.bytesPerSample();

    // Each sample is read just before its result is written, going forward. With input and output
    // at the same address this holds only while output samples are no wider than input ones; wider
    // ones would overwrite samples not yet read.
    if (inChannels == outChannels) {
        const std::size_t samples = frames * inChannels;
        for (std::size_t i = 0; i < samples; ++i, in += inBytes, out += outBytes)
            write(out, read(in));
        return;
    }
    for (std::size_t frame = 0; frame < frames; ++frame, in += from.mBytesPerFrame, out += to.mBytesPerFrame) {
        // To one channel, the mean of all inputs: full scale in every channel stays at full scale
        // instead of being clipped.
        if (outChannels == 1) {
            double sum = 0.0;
            for (std::uint32_t c = 0; c < inChannels; ++c)
                sum += read(in + c * inBytes);
            write(out, sum / inChannels);
            continue;
        }
        // Channels are matched by index, and outputs past the last input repeat it: mono to stereo
        // fills both sides, 2 to 4 gives inputs 0, 1, 1, 1, and 6 to 2 keeps the first two and
        // drops the rest.
        for (std::uint32_t c = 0; c < outChannels; ++c)
            write(out + c * outBytes, read(in + std::min(c, inChannels - 1) * inBytes));
    }
}

// The floats keep the source's channel count, so nothing is mixed and output needs room for frames
// * from.mChannelsPerFrame of them.
void CSampleConverter::toFloat(const FormatInfo& from, const void* input, float* output, std::size_t frames)
{
    FormatInfo native
        = FormatInfo::linearPCM(from.mSampleRate, from.mChannelsPerFrame, 32, true, kFormatFlagsNativeEndian != 0);
    convert(from, input, native, output, frames);
}

// The input is taken to have the target's channel count already: frames * to.mChannelsPerFrame
// floats are read.
void CSampleConverter::fromFloat(const float* input, const FormatInfo& to, void* output, std::size_t frames)
{
    FormatInfo native
        = FormatInfo::linearPCM(to.mSampleRate, to.mChannelsPerFrame, 32, true, kFormatFlagsNativeEndian != 0);
    convert(native, input, to, output, frames);
}

} // namespace loop
