/*
 * Checks how stream descriptions are compared and recognised as canonical, and how AUBufferList
 * sizes, lays out and copies audio memory for them. Two helpers build the formats, and the tests
 * alter fields from there. The buffer tests follow the order the holder needs: Allocate fixes
 * streams and frames, PrepareBuffer then points a buffer list into that memory, and copies work on
 * the prepared list. Each buffer test has its own holder.
 */
#include <gtest/gtest.h>

#include "AudioUnitBase/AUBufferList.h"
#include "AudioUnitBase/CAStreamBasicDescription.h"

namespace {

// A non-interleaved format describes one channel's buffer, so a frame is 4 bytes there;
// interleaved, a frame carries both channels, 2 * 4 = 8 bytes. With one frame per packet, the
// packet size is the same number.
CAStreamBasicDescription stereoFloat(bool interleaved, Float64 rate = 44100.0)
{
    CAStreamBasicDescription f;
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | (interleaved ? 0 : kAudioFormatFlagIsNonInterleaved);
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = 2;
    f.mBitsPerChannel = 32;
    f.mBytesPerFrame = f.mBytesPerPacket = interleaved ? 8 : 4;
    return f;
}

// Changes a copy and leaves the byte counts alone. That is consistent only for non-interleaved
// formats, where 4 bytes per frame holds for any channel count.
CAStreamBasicDescription withChannels(CAStreamBasicDescription f, UInt32 channels)
{
    f.mChannelsPerFrame = channels;
    return f;
}

TEST(StreamDescription, WildcardEquality)
{
    struct Case {
        const char* name;
        void (*change)(AudioStreamBasicDescription&);
        bool equal;
    };
    const Case cases[] = {
        { "identical", [](AudioStreamBasicDescription&) {}, true },
        { "0 Hz matches any rate", [](AudioStreamBasicDescription& d) { d.mSampleRate = 0; }, true },
        { "48000 against 44100", [](AudioStreamBasicDescription& d) { d.mSampleRate = 48000; }, false },
        { "channels left 0", [](AudioStreamBasicDescription& d) { d.mChannelsPerFrame = 0; }, true },
        { "flags left 0", [](AudioStreamBasicDescription& d) { d.mFormatFlags = 0; }, true },
        { "other flags", [](AudioStreamBasicDescription& d) { d.mFormatFlags = kAudioFormatFlagIsSignedInteger; },
            false },
        { "mono against stereo", [](AudioStreamBasicDescription& d) { d.mChannelsPerFrame = 1; }, false },
        { "reserved is not compared", [](AudioStreamBasicDescription& d) { d.mReserved = 99; }, true },
    };
    for (const Case& c : cases) {
        CAStreamBasicDescription a = stereoFloat(false);
        AudioStreamBasicDescription b = a;
        c.change(b);
        EXPECT_EQ(a == b, c.equal) << c.name;
        // The changed description stands on the left here, so a 0 must act as a wildcard on either
        // side.
        EXPECT_EQ(CAStreamBasicDescription(b) == a, c.equal) << c.name << " (swapped)";
    }
}

TEST(StreamDescription, CanonicalMeansOneInterleavedBufferOfNativeFloat)
{
    EXPECT_TRUE(StreamFormatIsCanonical(stereoFloat(true)));
    auto bigEndian = stereoFloat(true);
    // XOR flips the bit whichever way the native flags have it: set on a little-endian machine,
    // cleared on a big-endian one.
    bigEndian.mFormatFlags ^= kAudioFormatFlagIsBigEndian; // the other byte order than the machine's
    EXPECT_FALSE(StreamFormatIsCanonical(bigEndian));
    EXPECT_FALSE(StreamFormatIsCanonical(stereoFloat(false))); // 4 bytes per frame for 2 channels
    auto integer = stereoFloat(true);
    integer.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    EXPECT_FALSE(StreamFormatIsCanonical(integer));

    AudioStreamBasicDescription made {};
    made.mReserved = 7;
    MakeCanonicalStreamFormat(3, made);
    EXPECT_TRUE(StreamFormatIsCanonical(made));
    EXPECT_EQ(made.mBytesPerFrame, 12u);
    EXPECT_EQ(made.mFormatFlags, kAudioFormatFlagsNativeFloatPacked);
    EXPECT_EQ(made.mSampleRate, 0.0);
    EXPECT_EQ(made.mReserved, 7u);

    // 4096 bytes / (2 channels * 4 bytes) = 512 frames. A buffer without channels must give 0
    // instead of dividing by zero.
    EXPECT_EQ(CanonicalBytesToFrames(AudioBuffer { 2, 4096, nullptr }), 512u);
    EXPECT_EQ(CanonicalBytesToFrames(AudioBuffer { 0, 4096, nullptr }), 0u);
}

TEST(BufferList, LayoutFollowsTheFormat)
{
    AUBufferList holder;
    holder.Allocate(stereoFloat(false), 256);
    AudioBufferList& split = holder.PrepareBuffer(stereoFloat(false), 256);
    ASSERT_EQ(split.mNumberBuffers, 2u);
    EXPECT_EQ(split.mBuffers[0].mNumberChannels, 1u);
    EXPECT_EQ(split.mBuffers[0].mDataByteSize, 1024u);
    EXPECT_EQ(static_cast<UInt8*>(split.mBuffers[1].mData) - static_cast<UInt8*>(split.mBuffers[0].mData), 256 * 4);
    EXPECT_EQ(holder.GetPtrState(), AUBufferList::kPtrsToMyMemory);

    // 128 interleaved frames of 8 bytes take 1024 bytes, which fits in the 2048 already allocated,
    // so the holder changes layout without a new Allocate.
    AudioBufferList& interleaved = holder.PrepareBuffer(stereoFloat(true), 128);
    ASSERT_EQ(interleaved.mNumberBuffers, 1u);
    EXPECT_EQ(interleaved.mBuffers[0].mNumberChannels, 2u);

    auto other = stereoFloat(false);
    // Only the format ID changes: the flags still say non-interleaved with two channels, yet a
    // format that is not linear PCM gets a single buffer.
    other.mFormatID = FourCharCode("aac ");
    EXPECT_EQ(holder.PrepareNullBuffer(other, 16).mNumberBuffers, 1u);
    EXPECT_EQ(holder.GetBufferList().mBuffers[0].mData, nullptr);
    EXPECT_EQ(holder.GetPtrState(), AUBufferList::kPtrsToExternalMemory);
}

TEST(BufferList, NeverShrinksAndLaysOutAtTheAllocatedStride)
{
    AUBufferList holder;
    holder.Allocate(stereoFloat(false), 1024);
    const UInt8* memory = holder.GetMemory();
    // The smaller request keeps the block and its 8192 bytes, but the frame count drops to 512.
    // The stride follows that count, so the second channel then starts at byte 2048, not 4096.
    holder.Allocate(stereoFloat(false), 512);
    EXPECT_EQ(holder.GetMemory(), memory);
    EXPECT_EQ(holder.GetAllocatedBytes(), 2u * 1024 * 4);
    EXPECT_EQ(holder.GetAllocatedFrames(), 512u);
    AudioBufferList& list = holder.PrepareBuffer(stereoFloat(false), 512);
    EXPECT_EQ(static_cast<UInt8*>(list.mBuffers[1].mData) - static_cast<UInt8*>(list.mBuffers[0].mData), 512 * 4);
}

// A holder changes between a few streams and many, and back, as a bus's format changes.
TEST(BufferList, GrowsToManyStreamsAndBackToFew)
{
    AUBufferList holder;
    // The order matters: it covers growing in steps, shrinking, and a jump from 1 stream to 8. On
    // the first pass Deallocate runs on a holder that has never allocated.
    for (UInt32 channels : { 1u, 2u, 8u, 2u, 1u, 8u }) {
        holder.Deallocate();
        const auto format = withChannels(stereoFloat(false), channels);
        holder.Allocate(format, 64);
        EXPECT_EQ(holder.GetAllocatedStreams(), channels);
        AudioBufferList& list = holder.PrepareBuffer(format, 64);
        ASSERT_EQ(list.mNumberBuffers, channels);
        for (UInt32 i = 0; i < channels; ++i)
            EXPECT_EQ(static_cast<const UInt8*>(list.mBuffers[i].mData), holder.GetMemory() + i * 64 * 4);
    }
    // Growing without a deallocation keeps the samples' layout for the wider format.
    holder.Allocate(withChannels(stereoFloat(false), 2), 64);
    holder.Allocate(withChannels(stereoFloat(false), 4), 64);
    EXPECT_EQ(holder.PrepareBuffer(withChannels(stereoFloat(false), 4), 64).mNumberBuffers, 4u);
}

TEST(BufferList, RefusesWhatItHasNoRoomFor)
{
    AUBufferList holder;
    EXPECT_THROW(holder.PrepareBuffer(stereoFloat(false), 16), OSStatus); // nothing allocated yet
    holder.Allocate(stereoFloat(false), 64);
    OSStatus status = 0;
    // This request is too big in two ways: 8 streams where 2 were allocated, and 2048 bytes where
    // there are 512. The expected status shows that the stream count is judged first. This
    // overload returns null where the other one throws.
    EXPECT_EQ(holder.PrepareBuffer(withChannels(stereoFloat(false), 8), 64, status), nullptr);
    EXPECT_EQ(status, kAudioUnitErr_FormatNotSupported);
    // Same streams, but four bytes per frame more than the memory holds.
    auto wide = stereoFloat(false);
    // 2 streams * 64 frames * 8 bytes = 1024 bytes, against 512 allocated.
    wide.mBytesPerFrame = wide.mBytesPerPacket = 8;
    EXPECT_EQ(holder.PrepareBuffer(wide, 64, status), nullptr);
    EXPECT_EQ(status, kAudioUnitErr_TooManyFramesToProcess);

    holder.Deallocate();
    EXPECT_EQ(holder.GetAllocatedBytes(), 0u);
    EXPECT_FALSE(holder.IsValid());
    AudioBufferListN<2> target;
    EXPECT_EQ(holder.CopyBufferContentsTo(*target.list()), -1);
    EXPECT_EQ(holder.CopyBufferContentsFrom(*target.list()), -1);
}

TEST(BufferList, ExternalMemoryIsUsedOnlyWhenLargeEnough)
{
    alignas(16) static UInt8 block[4096];
    AUBufferList holder;
    holder.UseExternalBuffer({ block, sizeof(block) });
    EXPECT_FALSE(holder.HasExternalMemory()); // nothing allocated yet

    holder.Allocate(stereoFloat(false), 256); // 2048 bytes
    // 1024 bytes are less than the 2048 allocated, so this offer is ignored; the 4096-byte one
    // below is taken.
    holder.UseExternalBuffer({ block, 1024 });
    EXPECT_FALSE(holder.HasExternalMemory());
    holder.UseExternalBuffer({ block, sizeof(block) });
    EXPECT_TRUE(holder.HasExternalMemory());
    EXPECT_EQ(holder.GetMemory(), block);
    EXPECT_EQ(holder.PrepareBuffer(stereoFloat(false), 256).mBuffers[0].mData, block);

    // Growing past the caller's block goes back to memory of its own.
    holder.Allocate(stereoFloat(false), 1024);
    // 2 * 1024 * 4 = 8192 bytes no longer fit in the 4096-byte block.
    EXPECT_FALSE(holder.HasExternalMemory());
    EXPECT_NE(holder.GetMemory(), block);
}

TEST(BufferList, CopiesNeverRunPastTheSmallerBuffer)
{
    AUBufferList holder;
    holder.Allocate(stereoFloat(false), 4);
    AudioBufferList& own = holder.PrepareBuffer(stereoFloat(false), 4);
    for (UInt32 c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            static_cast<Float32*>(own.mBuffers[c].mData)[i] = Float32(c * 10 + i);

    // One target is smaller than the 16 bytes held per channel, the other larger. small takes only
    // 0 and 1; other takes 10 to 13, and its fifth sample must keep its 0.
    Float32 small[2] = { -1, -1 }, other[8] = {};
    AudioBufferListN<2> destination;
    destination->mBuffers[0] = { 1, sizeof(small), small };
    destination->mBuffers[1] = { 1, sizeof(other), other };
    ASSERT_EQ(holder.CopyBufferContentsTo(*destination.list()), noErr);
    EXPECT_EQ(small[1], 1.0f);
    EXPECT_EQ(other[3], 13.0f);
    EXPECT_EQ(other[4], 0.0f);

    // Longer than a channel, but only one buffer: 4 of the 16 samples fit channel 0, and channel
    // 1, with no counterpart, keeps its 10.
    Float32 big[16];
    std::fill_n(big, 16, 5.0f);
    AudioBufferListN<1> source;
    source->mBuffers[0] = { 1, sizeof(big), big };
    ASSERT_EQ(holder.CopyBufferContentsFrom(*source.list()), noErr);
    EXPECT_EQ(static_cast<Float32*>(own.mBuffers[0].mData)[3], 5.0f);
    EXPECT_EQ(static_cast<Float32*>(own.mBuffers[1].mData)[0], 10.0f); // the source had one buffer
}

} // namespace
