// Every layout pair the sample converter handles gives the value of its rule:
// integers scale by powers of two, so widening is exact; narrower integer
// targets round halves up and clamp; NaN becomes 0; a mono target averages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "Plinthe/IO/CSampleConverter.h"

using loop::CSampleConverter;
using loop::FormatInfo;

namespace {

// One sample format, leaving out byte order and channel count, which the tests vary separately.
struct Layout {
    const char* name;
    std::uint32_t bits;
    bool isFloat;
    // Matters for integers only; the float rows say true so that formatOf leaves their flags
    // alone.
    bool isSigned;
};

// The order counts: the stereo mix test takes f32 as kLayouts[5].
const Layout kLayouts[] = {
    { "u8", 8, false, false },
    { "s8", 8, false, true },
    { "s16", 16, false, true },
    { "s24", 24, false, true },
    { "s32", 32, false, true },
    { "f32", 32, true, true },
    { "f64", 64, true, true },
};

FormatInfo formatOf(const Layout& layout, bool bigEndian, std::uint32_t channels)
{
    FormatInfo format = FormatInfo::linearPCM(44100.0, channels, layout.bits, layout.isFloat, bigEndian);
    // The flag for signed integers is cleared afterwards, as linearPCM is given no argument for
    // the sign.
    if (!layout.isSigned)
        format.mFormatFlags &= ~loop::kFormatFlagIsSignedInteger;
    return format;
}

// The sample at p as a value in full scale 1.0, straight from the bytes.
double valueAt(const std::uint8_t* p, const Layout& layout, bool bigEndian)
{
    const std::uint32_t bytes = layout.bits / 8;
    std::uint64_t raw = 0;
    // Gathers the bytes from the most significant down, whatever their order in memory: the
    // little-endian bytes 01 02 03 become 0x030201.
    for (std::uint32_t i = 0; i < bytes; ++i)
        raw = (raw << 8) | p[bigEndian ? i : bytes - 1 - i];
    if (layout.isFloat) {
        if (bytes == 4) {
            float f;
            const auto bits = std::uint32_t(raw);
            std::memcpy(&f, &bits, 4);
            return f;
        }
        double d;
        std::memcpy(&d, &raw, 8);
        return d;
    }
    const double scale = std::ldexp(1.0, int(layout.bits) - 1);
    // Unsigned samples have their zero in the middle: for u8, 128 gives 0, 0 gives -1 and 255
    // gives 127/128.
    if (!layout.isSigned)
        return (double(raw) - scale) / scale;
    // Moves the sample's sign bit to the top and back down again, which copies it into the upper
    // bits: the 24-bit 0xFFFFFF becomes -1, not 16777215.
    const std::int64_t signedRaw = std::int64_t(raw << (64 - layout.bits)) >> (64 - layout.bits);
    return double(signedRaw) / scale;
}

// The bytes the rule gives for a value.
std::vector<std::uint8_t> bytesOf(double value, const Layout& layout, bool bigEndian)
{
    const std::uint32_t bytes = layout.bits / 8;
    std::uint64_t raw = 0;
    if (layout.isFloat && bytes == 4) {
        const float f = float(value);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        raw = bits;
    } else if (layout.isFloat) {
        std::memcpy(&raw, &value, 8);
    } else {
        const double scale = std::ldexp(1.0, int(layout.bits) - 1);
        // Halves go up, towards positive infinity: 0.5 becomes 1 and -1.5 becomes -1. NaN is
        // sorted out first, because neither the clamp nor the cast to an integer could deal with
        // it.
        double q = std::isnan(value) ? 0.0 : std::floor(value * scale + 0.5);
        // Positive full scale is one step too large for an integer: 1.0 is 32768 in 16 bits and is
        // held at 32767, while -1.0 fits exactly.
        q = std::clamp(q, -scale, scale - 1.0);
        // Moves unsigned targets up by half their range, so that in u8 silence is 128 and the
        // clamped 127 becomes 255.
        const auto whole = std::int64_t(q) + (layout.isSigned ? 0 : std::int64_t(scale));
        // Cuts the sign extension off a negative value, so -1 in 24 bits is 0xFFFFFF. Eight bytes
        // are a case of their own because a shift by 64 is undefined.
        raw = std::uint64_t(whole) & (bytes == 8 ? ~0ull : ((1ull << layout.bits) - 1));
    }
    std::vector<std::uint8_t> out(bytes);
    for (std::uint32_t i = 0; i < bytes; ++i)
        out[bigEndian ? bytes - 1 - i : i] = std::uint8_t(raw >> (8 * i));
    return out;
}

// Random bytes for integers; for floats a mix of ordinary values, values beyond full scale, exact halves of an
// integer step, zeros of both signs and NaN.
std::vector<std::uint8_t> input(const Layout& layout, bool bigEndian, std::size_t samples, std::mt19937& random)
{
    std::vector<std::uint8_t> bytes;
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<double> value(-1.2, 1.2);
    for (std::size_t i = 0; i < samples; ++i) {
        if (!layout.isFloat) {
            for (std::uint32_t b = 0; b < layout.bits / 8; ++b)
                bytes.push_back(std::uint8_t(byte(random)));
            continue;
        }
        // Drawn for every float sample, even where a case below replaces it, so the special cases
        // do not shift the sequence of random values.
        double v = value(random);
        switch (i % 8) {
        case 0:
            // Lands halfway between two 16-bit steps: 0.1 becomes 3276.5 steps, which must round
            // to 3277, and -0.1 becomes -3276.5, which must round to -3276.
            v = (std::floor(v * 32768.0) + 0.5) / 32768.0;
            break;
        case 1:
            v = i % 16 == 1 ? -0.0 : 0.0;
            break;
        case 2:
            v = i % 16 == 2 ? std::numeric_limits<double>::quiet_NaN() : 1.0;
            break;
        case 3:
            // Half a 16-bit step below full scale: it rounds to -32768 in 16 bits without help
            // from the clamp, but needs the clamp in 24 and 32 bits.
            v = -1.0 - 1.0 / 65536.0;
            break;
        default:
            break;
        }
        const auto encoded = bytesOf(v, layout, bigEndian);
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    return bytes;
}

} // namespace

TEST(SampleConverter, EveryLayoutPairGivesTheValueOfItsRule)
{
    // An odd count, so that runs converted several samples at a time end with a partial group.
    constexpr std::size_t kFrames = 301;
    // A fixed seed, so a failure comes back on the next run. The generator runs on through the
    // loops, which gives each combination different input.
    std::mt19937 random(11);
    for (const Layout& from : kLayouts) {
        for (const Layout& to : kLayouts) {
            for (const bool fromBig : { false, true }) {
                for (const bool toBig : { false, true }) {
                    SCOPED_TRACE(::testing::Message()
                        << from.name << (fromBig ? " BE" : " LE") << " to " << to.name << (toBig ? " BE" : " LE"));
                    const FormatInfo source = formatOf(from, fromBig, 2);
                    const FormatInfo target = formatOf(to, toBig, 2);
                    const auto in = input(from, fromBig, kFrames * 2, random);
                    std::vector<std::uint8_t> out(kFrames * target.mBytesPerFrame);
                    CSampleConverter::convert(source, in.data(), target, out.data(), kFrames);
                    for (std::size_t i = 0; i < kFrames * 2; ++i) {
                        // The expected bytes are worked out from the encoded input, so any
                        // rounding that happened when a value was stored as f32 is already in
                        // them.
                        const double value = valueAt(in.data() + i * (from.bits / 8), from, fromBig);
                        const auto expected = bytesOf(value, to, toBig);
                        // Compares bytes and not numbers: NaN would never equal itself, and zeros
                        // of different sign would pass as equal.
                        ASSERT_EQ(0, std::memcmp(out.data() + i * (to.bits / 8), expected.data(), expected.size()))
                            << "sample " << i << " of value " << value;
                    }
                    // Samples of one size convert in place as well.
                    if (from.bits == to.bits) {
                        // Works on a copy, with out as the yardstick, since it has just been
                        // checked. With a wider target, writing in place could run over samples
                        // not yet read.
                        std::vector<std::uint8_t> same = in;
                        CSampleConverter::convert(source, same.data(), target, same.data(), kFrames);
                        ASSERT_EQ(same, out);
                    }
                }
            }
        }
    }
}

TEST(SampleConverter, ChannelCountsChange)
{
    const FormatInfo stereo = FormatInfo::linearPCM(44100.0, 2, 16, false, false);
    // The last argument asks for big-endian samples, so it follows the byte order of the machine,
    // as the result is read directly as a float.
    const FormatInfo mono = FormatInfo::linearPCM(44100.0, 1, 32, true, loop::kFormatFlagsNativeEndian != 0);
    const std::int16_t pair[] = { 1000, -3000 };
    float average = 0.0f;
    CSampleConverter::convert(stereo, pair, mono, &average, 1);
    // (1000 - 3000) / 2 is -1000, and dividing by a power of two is exact in a float, so plain
    // equality holds.
    EXPECT_EQ(average, -1000.0f / 32768.0f);
    const FormatInfo stereoFloat = FormatInfo::linearPCM(44100.0, 2, 32, true, loop::kFormatFlagsNativeEndian != 0);
    float both[2] = {};
    const float one = 0.25f;
    CSampleConverter::convert(mono, &one, stereoFloat, both, 1);
    // Both channels get the mono sample at its full value, not half of it each.
    EXPECT_EQ(both[0], 0.25f);
    EXPECT_EQ(both[1], 0.25f);
}

TEST(SampleConverter, Stereo16BitMixesToTheExactMeanInEitherByteOrder)
{
    // Odd sums, the extremes, and an odd count of frames.
    const std::int16_t pairs[][2] = { { 1000, -3000 }, { 1, 0 }, { -1, 0 }, { 32767, 32767 }, { -32768, -32768 },
        { 32767, -32768 }, { 12345, 6789 } };
    constexpr std::size_t kFrames = std::size(pairs);
    for (const bool fromBig : { false, true }) {
        for (const bool toBig : { false, true }) {
            SCOPED_TRACE(::testing::Message() << (fromBig ? "BE" : "LE") << " to " << (toBig ? "BE" : "LE"));
            std::vector<std::uint8_t> in(kFrames * 4);
            for (std::size_t i = 0; i < kFrames * 2; ++i) {
                // The unsigned cast keeps the bit pattern of negative samples for the split into
                // bytes: -3000 is 0xF448, stored as F4 48 in big-endian order.
                const auto raw = std::uint16_t(pairs[i / 2][i % 2]);
                in[2 * i + (fromBig ? 0 : 1)] = std::uint8_t(raw >> 8);
                in[2 * i + (fromBig ? 1 : 0)] = std::uint8_t(raw & 0xFF);
            }
            std::vector<std::uint8_t> out(kFrames * 4);
            CSampleConverter::convert(FormatInfo::linearPCM(44100.0, 2, 16, false, fromBig), in.data(),
                FormatInfo::linearPCM(44100.0, 1, 32, true, toBig), out.data(), kFrames);
            for (std::size_t i = 0; i < kFrames; ++i) {
                // The sum is taken in double, as 32767 + 32767 does not fit 16 bits and the pair 1
                // and 0 has a mean of 0.5 that integer division would lose. A sum needs at most 17
                // bits, so the mean is exact in f32 too.
                const double mean = (double(pairs[i][0]) + double(pairs[i][1])) / 2.0 / 32768.0;
                const auto expected = bytesOf(mean, kLayouts[5], toBig);
                EXPECT_EQ(0, std::memcmp(out.data() + 4 * i, expected.data(), 4)) << "frame " << i;
            }
        }
    }
}
