#pragma once
// The stream description of a loop file's samples, laid out like the platform's
// audio stream description so that it converts field by field.
#include <cstdint>

namespace loop {

enum : std::uint32_t {
    kFormatLinearPCM = 0x6C70636D, // 'lpcm'
    kFormatFlagIsFloat = 1u << 0,
    kFormatFlagIsBigEndian = 1u << 1,
    kFormatFlagIsSignedInteger = 1u << 2,
    kFormatFlagIsPacked = 1u << 3,
    kFormatFlagIsNonInterleaved = 1u << 5,
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    kFormatFlagsNativeEndian = kFormatFlagIsBigEndian,
#else
    kFormatFlagsNativeEndian = 0,
#endif
};

struct FormatInfo {
    double mSampleRate = 0.0;
    std::uint32_t mFormatID = kFormatLinearPCM;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 1;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;

    bool isFloat() const { return (mFormatFlags & kFormatFlagIsFloat) != 0; }
    bool isBigEndian() const { return (mFormatFlags & kFormatFlagIsBigEndian) != 0; }
    bool isSignedInteger() const { return (mFormatFlags & kFormatFlagIsSignedInteger) != 0; }
    std::uint32_t bytesPerSample() const { return mChannelsPerFrame ? mBytesPerFrame / mChannelsPerFrame : 0; }

    // Interleaved linear PCM of the given shape; integers are signed.
    static FormatInfo linearPCM(double rate, std::uint32_t channels, std::uint32_t bits, bool isFloat, bool bigEndian);
    // True for a shape the sample converter handles: interleaved linear PCM,
    // 1 to 64 channels, 8/16/24/32-bit integers or 32/64-bit floats, a positive finite rate.
    bool isSupported() const;
    bool operator==(const FormatInfo& other) const;
};

} // namespace loop
