// The recording unit: big-endian integer streams between start and stop, with silence for gaps.
#include <cstring>
#include <limits>
#include <vector>

#include "Mixer/Tests/UnitsTestHost.h"
#include "Mixer/Units/AURecording.h"

using namespace unitstest;

namespace {

// Collects what the data procedure receives; room is made in advance so the render never allocates.
struct Capture {
    Capture() { bytes.reserve(4 << 20); }
    std::vector<UInt8> bytes;
    std::vector<SInt32> calls;
    static void Receive(void* context, const void* data, SInt32 byteCount)
    {
        auto* self = static_cast<Capture*>(context);
        if (self->calls.size() < self->calls.capacity())
            self->calls.push_back(byteCount);
        const auto* p = static_cast<const UInt8*>(data);
        self->bytes.insert(self->bytes.end(), p, p + byteCount);
    }
    // Counts samples, not frames: in stereo, frame n has its left value at 2n and its right at 2n
    // + 1. The cast to SInt16 restores the sign, so the bytes C0 00 read as 49152 and become
    // -16384.
    SInt32 sample16(std::size_t index) const { return SInt16((bytes[2 * index] << 8) | bytes[2 * index + 1]); }
    void clear()
    {
        // Clearing keeps the capacity of both vectors, so the reserved room is still there for the
        // next unit's render.
        bytes.clear();
        calls.clear();
    }
};

AudioStreamBasicDescription integerFormat(UInt32 bits, UInt32 channels)
{
    AudioStreamBasicDescription f {};
    f.mSampleRate = 44100.0;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked;
    f.mBitsPerChannel = bits;
    f.mChannelsPerFrame = channels;
    f.mBytesPerFrame = f.mBytesPerPacket = bits / 8 * channels;
    f.mFramesPerPacket = 1;
    return f;
}

// The recorders of a test share one source and one capture, so a test that opens a second unit has
// to clear the capture first.
class Recording : public UnitTest {
protected:
    Recording() { capture.calls.reserve(4096); }
    AudioUnit recorder(UInt32 inputChannels, const AudioStreamBasicDescription& destination, UInt32 maxFrames = 1024)
    {
        AudioUnit unit = host.open(kRecordingSubtype);
        EXPECT_EQ(host.setFormat(unit, kAudioUnitScope_Input, 0, inputChannels), noErr);
        EXPECT_EQ(host.setFormat(unit, kAudioUnitScope_Output, 0, inputChannels), noErr);
        // The largest render has to be announced before the unit is initialized; tests that render
        // more than 1024 frames at once pass their own value.
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                      &maxFrames, sizeof(maxFrames)),
            noErr);
        host.feed(unit, source);
        host.initialize(unit);
        AURecordingDataProcInfo info { Capture::Receive, &capture };
        EXPECT_EQ(AudioUnitSetProperty(
                      unit, kAudioUnitProperty_RecordingDataProc, kAudioUnitScope_Global, 0, &info, sizeof(info)),
            noErr);
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_RecordingFormat, kAudioUnitScope_Global, 0,
                      &destination, sizeof(destination)),
            noErr);
        return unit;
    }
    void setTime(AudioUnit unit, AudioUnitPropertyID id, Float64 time)
    {
        ASSERT_EQ(AudioUnitSetProperty(unit, id, kAudioUnitScope_Global, 0, &time, sizeof(time)), noErr);
    }
    Source source;
    Capture capture;
};

// The frame's own sample time, so that a delivered frame tells where it came from.
Float32 timeAsSample(UInt32, Float64 t) { return Float32(t) / 32767.0f; }

} // namespace

TEST_F(Recording, SamplesBecomeBigEndianIntegersRoundedHalfToEvenAndClipped)
{
    // Input sample, final gain, then the 16-bit values delivered for it and for its negation.
    const struct {
        Float32 sample;
        Float32 gain;
        SInt32 value;
        SInt32 negated;
    } rows[] = {
        { 0.5f, 1.0f, 16384, -16384 }, // 16383.5 goes to the even neighbour
        { 1.7f, 1.0f, 32767, -32767 },
        { 0.5f, 0.5f, 8192, -8192 },
        { 0.9f, 2.0f, 32767, -32768 }, // saturates instead of wrapping
        { std::numeric_limits<Float32>::quiet_NaN(), 1.0f, 0, 0 },
        { -std::numeric_limits<Float32>::infinity(), 1.0f, -32767, 32767 },
    };
    // A mono input is written as left and right; a stereo one as frames. 61 frames: whole groups of
    // frames and a few left over, which are converted one at a time.
    constexpr UInt32 kFrames = 61;
    for (UInt32 channels : { 1u, 2u }) {
        // The input is clipped to +-1 before the gain and to the integer range after it. So 1.7 at
        // gain 1 gives -32767 for its negation, while 0.9 * 2 * 32767, about 58981, saturates to
        // 32767 and, negated, to -32768. 0.5 * 0.5 * 32767 = 8191.75 rounds to 8192.
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << row.sample << " in " << channels << " channels");
            capture.clear();
            source.shape = [&](UInt32 c, Float64) { return c == 0 ? row.sample : -row.sample; };
            AudioUnit unit = recorder(channels, integerFormat(16, 2));
            ASSERT_EQ(host.setParameter(unit, 2, row.gain), noErr);
            Rendered out = host.render(unit, kFrames);
            ASSERT_EQ(out.status, noErr);
            // Bits are compared because NaN is unequal to itself. Clipping and gain touch only
            // what is recorded, not the audio handed on.
            EXPECT_EQ(std::memcmp(&out.channels[0][3], &row.sample, sizeof(Float32)), 0); // passes unchanged
            ASSERT_EQ(capture.bytes.size(), kFrames * 4);
            const SInt32 right = channels == 1 ? row.value : row.negated;
            // The first frame falls into a whole group and the last into the leftover frames, and
            // both ways of converting must agree.
            for (std::size_t frame : { std::size_t(0), std::size_t(kFrames - 1) }) {
                EXPECT_EQ(capture.sample16(2 * frame), row.value);
                EXPECT_EQ(capture.sample16(2 * frame + 1), right);
            }
        }
    }
}

TEST_F(Recording, TwentyFourBitsWriteThreeBytesMostSignificantFirst)
{
    source.shape = [](UInt32 c, Float64) { return c == 0 ? 0.25f : -0.25f; };
    AudioUnit stereo = recorder(2, integerFormat(24, 2));
    host.render(stereo, 16);
    ASSERT_EQ(capture.bytes.size(), 16u * 6);
    // 0.25 * 8388607 = 2097151.75 rounds to 2097152, which is 0x200000; its negative is 0xE00000
    // in 24-bit two's complement.
    const UInt8 expected[] = { 0x20, 0x00, 0x00, 0xE0, 0x00, 0x00 }; // 2097152 and -2097152
    EXPECT_EQ(std::memcmp(capture.bytes.data(), expected, 6), 0);
    EXPECT_EQ(std::memcmp(capture.bytes.data() + 90, expected, 6), 0);

    capture.clear();
    // With one destination channel the mono input is not doubled, so a frame is 3 bytes and only
    // the first half of `expected` applies.
    AudioUnit mono = recorder(1, integerFormat(24, 1));
    host.render(mono, 16);
    ASSERT_EQ(capture.bytes.size(), 16u * 3);
    EXPECT_EQ(std::memcmp(capture.bytes.data() + 45, expected, 3), 0);
}

TEST_F(Recording, StartAndStopTimesCutInsideABuffer)
{
    source.shape = timeAsSample;
    AudioUnit unit = recorder(1, integerFormat(16, 2));
    setTime(unit, kAudioUnitProperty_RecordingStartTime, 1000.0);
    host.render(unit, 512, 256.0);
    EXPECT_TRUE(capture.bytes.empty());
    host.render(unit, 512, 768.0);
    ASSERT_EQ(capture.bytes.size(), 280u * 4); // frames 232 to 511 of the buffer
    EXPECT_EQ(capture.sample16(0), 1000);
    host.render(unit, 512, 1280.0);
    ASSERT_EQ(capture.bytes.size(), (280u + 512) * 4);
    // The second delivery begins at frame 280 of the recording, right after the cut one, with no
    // gap or overlap: the sample times run 1279, 1280.
    EXPECT_EQ(capture.sample16(2 * 280), 1280);

    capture.clear();
    AudioUnit cut = recorder(1, integerFormat(16, 2));
    setTime(cut, kAudioUnitProperty_RecordingStartTime, 1000.0);
    setTime(cut, kAudioUnitProperty_RecordingStopTime, 1100.0);
    host.render(cut, 512, 768.0);
    // The stop time is exclusive: times 1000 to 1099 are delivered, 100 frames of 4 bytes. Sample
    // 199 is the right half of frame 99.
    ASSERT_EQ(capture.bytes.size(), 100u * 4);
    EXPECT_EQ(capture.sample16(0), 1000);
    EXPECT_EQ(capture.sample16(199), 1099);
    host.render(cut, 512, 1280.0);
    EXPECT_EQ(capture.bytes.size(), 100u * 4 + 0); // the stop holds: nothing more is delivered
}

TEST_F(Recording, GapsInRenderTimeAreDeliveredAsSilence)
{
    source.shape = [](UInt32, Float64) { return 0.5f; };
    AudioUnit unit = recorder(1, integerFormat(16, 2), 2048);
    host.render(unit, 2048, 0.0);
    // The first render ended at 2048 and this one starts at 4096, so 2048 silent frames go out
    // before its data. That keeps frame n of the recording at time n.
    host.render(unit, 2048, 4096.0);
    ASSERT_EQ(capture.bytes.size(), (2048u * 3) * 4);
    EXPECT_EQ(capture.sample16(2 * 2048), 0);
    EXPECT_EQ(capture.sample16(2 * 4096 - 1), 0);
    EXPECT_EQ(capture.sample16(2 * 4096), 16384);

    // "Start Now" far into the song: silence from time 0 in chunks of 2048 frames, then the data.
    capture.clear();
    AudioUnit late = recorder(1, integerFormat(16, 2));
    ASSERT_EQ(host.setParameter(late, 1, 1.0f), noErr);
    ASSERT_EQ(host.setParameter(late, 0, 1.0f), noErr);
    host.render(late, 256, 100000.0);
    // The 100000 frames before the render make 48 chunks of 2048, which is 98304, and one of 1696;
    // the data itself is the 50th call. All 50 come from a single render.
    ASSERT_EQ(capture.calls.size(), 50u);
    EXPECT_EQ(capture.calls[0], 2048 * 4);
    EXPECT_EQ(capture.calls[47], 2048 * 4);
    EXPECT_EQ(capture.calls[48], 1696 * 4);
    EXPECT_EQ(capture.calls[49], 256 * 4);

    // A sample size the unit does not write: only the silence is delivered.
    capture.clear();
    AudioUnit wide = recorder(1, integerFormat(32, 2));
    host.render(wide, 256, 0.0);
    // The first render delivered nothing, yet the unit's position moved on to 256. This one at 512
    // finds a gap of 256 frames, which goes out as 256 * 8 bytes.
    host.render(wide, 256, 512.0);
    ASSERT_EQ(capture.calls.size(), 1u);
    EXPECT_EQ(capture.calls[0], 256 * 8);
}

TEST_F(Recording, LargeRendersAndWideFramesStayInsideTheUnitsBuffers)
{
    // 4096 frames of 16-bit stereo are 16 KiB, more than one conversion buffer holds.
    source.shape = timeAsSample;
    AudioUnit unit = recorder(2, integerFormat(16, 2), 4096);
    // The conversion is split over several calls, and the value 4095 in the last frame shows that
    // the pieces arrive complete and in order.
    ASSERT_EQ(host.render(unit, 4096, 0.0).status, noErr);
    ASSERT_EQ(capture.bytes.size(), 4096u * 4);
    EXPECT_EQ(capture.sample16(2 * 4095), 4095);
    for (SInt32 bytes : capture.calls)
        EXPECT_LE(bytes, SInt32(AURecording::kConversionBufferBytes));

    // Twelve bytes a frame: each chunk of silence still fits the silence block.
    capture.clear();
    AudioStreamBasicDescription twelve = integerFormat(32, 3);
    AudioUnit gap = recorder(1, twelve);
    host.render(gap, 64, 0.0);
    // The gap runs from 64 to 3064, that is 3000 frames or 36000 bytes; the 32-bit data itself
    // adds nothing to the total.
    host.render(gap, 64, 3064.0);
    SInt32 total = 0;
    for (SInt32 bytes : capture.calls) {
        EXPECT_LE(bytes, SInt32(AURecording::kSilenceBufferBytes));
        total += bytes;
    }
    EXPECT_EQ(total, 3000 * 12);
}

TEST_F(Recording, PropertiesRefuseShortData)
{
    AudioUnit unit = recorder(1, integerFormat(16, 2));
    // Four bytes are too few for a Float64, for the procedure with its context, or for a stream
    // description.
    UInt32 four = 0;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_RecordingStartTime, kAudioUnitScope_Global, 0, &four, 4),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_RecordingDataProc, kAudioUnitScope_Global, 0, &four, 4),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_RecordingFormat, kAudioUnitScope_Global, 0, &four, 4),
        kAudioUnitErr_InvalidPropertyValue);
    // Another scope changes nothing.
    Float64 start = 5000.0;
    EXPECT_EQ(
        AudioUnitSetProperty(unit, kAudioUnitProperty_RecordingStartTime, kAudioUnitScope_Input, 0, &start, 8), noErr);
    // Had the start of 5000 been taken from the input scope, frames 0 to 31 would be held back;
    // their 128 bytes show that it was ignored, although the call returned noErr.
    host.render(unit, 32, 0.0);
    EXPECT_EQ(capture.bytes.size(), 32u * 4);

    UInt32 size = 0;
    Boolean writable = false;
    ASSERT_EQ(
        AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_RecordingFormat, kAudioUnitScope_Global, 0, &size, &writable),
        noErr);
    EXPECT_EQ(size, sizeof(AudioStreamBasicDescription));
    EXPECT_TRUE(writable);
}
