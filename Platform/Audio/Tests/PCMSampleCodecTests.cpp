/*
 * Checks that converting float samples to linear PCM and back gives exact bytes and values. Each
 * test describes a format, encodes interleaved floats into buffers it owns, inspects bytes there
 * to pin down the byte order, then decodes the same buffers. Encoding must come first, since the
 * decoder reads what the encoder left in those buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Audio/PCMSampleCodec.h"

namespace {

// Sizes follow the layout: 16 bits and 2 channels give 4 bytes per frame when interleaved, but 2
// when split, because each buffer then holds a single channel.
AudioStreamBasicDescription Format(UInt32 flags, UInt32 bits, UInt32 channels, bool interleaved = true)
{
    AudioStreamBasicDescription format {};
    format.mSampleRate = 44100.0;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = flags | kAudioFormatFlagIsPacked | (interleaved ? 0 : kAudioFormatFlagIsNonInterleaved);
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = bits;
    format.mBytesPerFrame = bits / 8 * (interleaved ? channels : 1);
    format.mBytesPerPacket = format.mBytesPerFrame;
    return format;
}

// The list points into the vector's storage, so bytes must keep its size for as long as the list
// is used.
struct OneBuffer {
    std::vector<UInt8> bytes;
    AudioBufferList list {};
    explicit OneBuffer(std::size_t size)
        : bytes(size)
    {
        list.mNumberBuffers = 1;
        list.mBuffers[0] = { 1, UInt32(size), bytes.data() };
    }
};

} // namespace

// 16-bit samples round to nearest, saturate at both ends, and write NaN as 0, in either byte order.
TEST(PCMSampleCodec, SixteenBitRoundsSaturatesAndOrdersBytes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Scaling is by 32768, so 1.0 would be 32768 and saturates to 32767. The last two land on
    // ties, 0.5 and 1.5, and go to the even neighbours 0 and 2.
    const std::vector<float> in { 0.5f, -1.0f, 1.0f, 2.0f, -3.0f, nan, 1.0f / 65536.0f, 3.0f / 65536.0f };
    const std::vector<int> expected { 16384, -32768, 32767, 32767, -32768, 0, 0, 2 };
    for (const bool big : { true, false }) {
        const UInt32 flags = kAudioFormatFlagIsSignedInteger | (big ? kAudioFormatFlagIsBigEndian : 0);
        PCMSampleCodec codec(Format(flags, 16, 2));
        OneBuffer buffer(in.size() * 2);
        codec.Encode(in.data(), UInt32(in.size() / 2), buffer.list, 0);
        for (std::size_t i = 0; i < in.size(); ++i) {
            const UInt8 hi = buffer.bytes[2 * i + (big ? 0 : 1)];
            const UInt8 lo = buffer.bytes[2 * i + (big ? 1 : 0)];
            // Going through 16 unsigned bits and then signed ones restores the sign: bytes 80 00
            // give 32768, which becomes -32768.
            EXPECT_EQ(int(std::int16_t(UInt16(hi << 8 | lo))), expected[i]) << "sample " << i << " big " << big;
        }
        std::vector<float> back(in.size());
        codec.Decode(buffer.list, 0, UInt32(in.size() / 2), back.data());
        for (std::size_t i = 0; i < in.size(); ++i)
            EXPECT_FLOAT_EQ(back[i], float(expected[i]) / 32768.0f);
    }
}

// Float samples pass unchanged through either byte order, and one buffer per channel still works.
TEST(PCMSampleCodec, FloatAndSplitChannelsRoundTrip)
{
    const std::vector<float> in { 0.25f, -0.75f, 1.5f, -1e-7f };
    for (const bool big : { true, false }) {
        PCMSampleCodec codec(Format(kAudioFormatFlagIsFloat | (big ? kAudioFormatFlagIsBigEndian : 0), 32, 2));
        OneBuffer buffer(in.size() * 4);
        codec.Encode(in.data(), 2, buffer.list, 0);
        EXPECT_EQ(buffer.bytes[big ? 0 : 3], 0x3E) << "0.25 begins 3E 80 in big-endian order";
        std::vector<float> back(in.size());
        codec.Decode(buffer.list, 0, 2, back.data());
        EXPECT_EQ(back, in);
    }
    PCMSampleCodec split(Format(kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian, 16, 2, false));
    std::vector<UInt8> left(4), right(4);
    AudioBufferListN<2> list;
    list->mBuffers[0] = { 1, 4, left.data() };
    list->mBuffers[1] = { 1, 4, right.data() };
    const float frames[] { 0.5f, -0.5f, 0.25f, -0.25f };
    split.Encode(frames, 2, *list, 0);
    // 0.5 scales to 16384, which is 0x4000, and -0.5 to 0xC000, so the first bytes also show which
    // channel went to which buffer.
    EXPECT_EQ(left[0], 0x40);
    EXPECT_EQ(right[0], 0xC0);
    float back[4];
    split.Decode(*list, 0, 2, back);
    EXPECT_EQ(std::vector<float>(back, back + 4), std::vector<float>(frames, frames + 4));

    // Split floats, the mixer's own layout, read from a frame inside the buffers.
    for (const bool big : { true, false }) {
        PCMSampleCodec floats(Format(kAudioFormatFlagIsFloat | (big ? kAudioFormatFlagIsBigEndian : 0), 32, 2, false));
        std::vector<UInt8> l(12), r(12);
        list->mBuffers[0] = { 1, 12, l.data() };
        list->mBuffers[1] = { 1, 12, r.data() };
        const float three[] { 0.1f, -0.2f, 0.3f, -0.4f, 0.5f, -0.6f };
        floats.Encode(three, 3, *list, 0);
        EXPECT_EQ(r[big ? 0 : 3], 0xBE) << "-0.2 begins BE 4C in big-endian order";
        float tail[4];
        // Starting at frame 1 skips 4 bytes in each 12-byte buffer, so the two frames read are the
        // last four values of three.
        floats.Decode(*list, 1, 2, tail);
        EXPECT_EQ(std::vector<float>(tail, tail + 4), std::vector<float>(three + 2, three + 6));
    }
}
