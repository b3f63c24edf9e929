/*
 * Compares stream descriptions loosely, and tests for, builds and measures the canonical float
 * format.
 */
#include "AudioUnitBase/CAStreamBasicDescription.h"

namespace {
// Zero matches everything, so equality does not carry over: 44100 equals 0 and 0 equals 48000, yet
// 44100 differs from 48000.
template <class T> bool wildcardEqual(T a, T b) { return a == T(0) || b == T(0) || a == b; }
} // namespace

bool CAStreamBasicDescription::operator==(const AudioStreamBasicDescription& other) const
{
    return wildcardEqual(mSampleRate, other.mSampleRate) && wildcardEqual(mFormatID, other.mFormatID)
        && wildcardEqual(mBytesPerPacket, other.mBytesPerPacket)
        && wildcardEqual(mFramesPerPacket, other.mFramesPerPacket)
        && wildcardEqual(mBytesPerFrame, other.mBytesPerFrame)
        && wildcardEqual(mChannelsPerFrame, other.mChannelsPerFrame)
        && wildcardEqual(mBitsPerChannel, other.mBitsPerChannel) && wildcardEqual(mFormatFlags, other.mFormatFlags);
}

bool StreamFormatIsCanonical(const AudioStreamBasicDescription& d)
{
    // The last size test turns away non-interleaved stereo, whose 4 bytes per frame differ from 4
    // * 2 = 8.
    return d.mFormatID == kAudioFormatLinearPCM && d.mFramesPerPacket == 1 && d.mBytesPerPacket == d.mBytesPerFrame
        && (d.mFormatFlags & kAudioFormatFlagIsFloat)
        && (d.mFormatFlags & kAudioFormatFlagIsBigEndian) == kAudioFormatFlagsNativeEndian && d.mBitsPerChannel == 32
        && d.mBytesPerFrame == 4 * d.mChannelsPerFrame;
}

void MakeCanonicalStreamFormat(UInt32 channels, AudioStreamBasicDescription& d)
{
    // Leaves the rate open: operator== treats 0 as a match for any rate.
    d.mSampleRate = 0.0;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    d.mBytesPerPacket = d.mBytesPerFrame = 4 * channels;
    d.mFramesPerPacket = 1;
    d.mChannelsPerFrame = channels;
    d.mBitsPerChannel = 32;
}

UInt32 CanonicalBytesToFrames(const AudioBuffer& buffer)
{
    // Counts whole frames: 20 bytes of stereo give 20 / 8 = 2. Zero channels answer 0, which
    // avoids a division by zero.
    return buffer.mNumberChannels ? buffer.mDataByteSize / (buffer.mNumberChannels * 4) : 0;
}
