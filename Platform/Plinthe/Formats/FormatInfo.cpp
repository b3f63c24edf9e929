/*
 * Builds, checks and compares interleaved linear PCM descriptions. CFileData turns away formats
 * that fail isSupported, and uses equality both to find a cached setup and to decide whether
 * samples can be read without conversion.
 */
#include "Plinthe/Formats/FormatInfo.h"

#include <cmath>

namespace loop {

FormatInfo FormatInfo::linearPCM(double rate, std::uint32_t channels, std::uint32_t bits, bool isFloat, bool bigEndian)
{
    FormatInfo format;
    format.mSampleRate = rate;
    format.mFormatID = kFormatLinearPCM;
    format.mFormatFlags = (isFloat ? kFormatFlagIsFloat : kFormatFlagIsSignedInteger) | kFormatFlagIsPacked
        | (bigEndian ? kFormatFlagIsBigEndian : 0u);
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = bits;
    // Bits round up to whole bytes: 24-bit stereo gives (24 + 7) / 8 * 2 = 6 bytes per frame.
    format.mBytesPerFrame = (bits + 7) / 8 * channels;
    format.mBytesPerPacket = format.mBytesPerFrame;
    format.mFramesPerPacket = 1;
    return format;
}

bool FormatInfo::isSupported() const
{
    if (mFormatID != kFormatLinearPCM || (mFormatFlags & kFormatFlagIsNonInterleaved))
        return false;
    if (!(std::isfinite(mSampleRate) && mSampleRate > 0.0 && mSampleRate <= 1.0e6))
        return false;
    if (mChannelsPerFrame < 1 || mChannelsPerFrame > 64)
        return false;
    if (isFloat() ? (mBitsPerChannel != 32 && mBitsPerChannel != 64)
                  : (mBitsPerChannel != 8 && mBitsPerChannel != 16 && mBitsPerChannel != 24 && mBitsPerChannel != 32))
        return false;
    // Rejects padded samples: 24-bit stereo stored in 8-byte frames fails, since 24 / 8 * 2 is 6.
    // A supported format thus has a nonzero frame size, which CFileData divides by.
    return mBytesPerFrame == mBitsPerChannel / 8 * mChannelsPerFrame;
}

bool FormatInfo::operator==(const FormatInfo& other) const
{
    // The packed flag and the packet fields are left out, so formats differing only there compare
    // equal.
    constexpr std::uint32_t kRelevantFlags
        = kFormatFlagIsFloat | kFormatFlagIsBigEndian | kFormatFlagIsSignedInteger | kFormatFlagIsNonInterleaved;
    return mSampleRate == other.mSampleRate && mFormatID == other.mFormatID
        && (mFormatFlags & kRelevantFlags) == (other.mFormatFlags & kRelevantFlags)
        && mBytesPerFrame == other.mBytesPerFrame && mChannelsPerFrame == other.mChannelsPerFrame
        && mBitsPerChannel == other.mBitsPerChannel;
}

} // namespace loop
