// The meter: gain, mute and the peak each reading hands out.
#include "Mixer/Tests/UnitsTestHost.h"
#include "Mixer/Units/AUMeter.h"

using namespace unitstest;

namespace {

// The shapes below take the time modulo this length, so a marked sample recurs once in each
// buffer.
constexpr UInt32 kMeterFrames = 128;

class Metering : public UnitTest {
protected:
    // The source is handed on by reference: tests swap its shape between renders and the unit
    // picks up the new one.
    AudioUnit meter(Source& source)
    {
        AudioUnit unit = host.open(kMeterSubtype);
        host.feed(unit, source);
        host.initialize(unit);
        // New kernels pass silence until the gain is set, as the module layer does after installing.
        EXPECT_EQ(host.setParameter(unit, AUMeter::kGainParameter, 1.0f), noErr);
        // Start from a clean reading after one buffer.
        host.render(unit, kMeterFrames);
        // These values are thrown away. Reading takes the peak, so the warm-up buffer cannot leak
        // into a test's first reading.
        read(unit, 0);
        read(unit, 1);
        return unit;
    }
    // Starts from -1, which no peak can be, so a call that leaves the value alone is visible. The
    // value is returned on an expected failure too.
    Float32 read(AudioUnit unit, AudioUnitParameterID id, OSStatus expected = noErr)
    {
        Float32 value = -1.0f;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value), expected);
        return value;
    }
    // Every sample 0 except one per channel.
    static Shape peakAt(UInt32 index, Float32 value)
    {
        // The other samples sit at 0.1, so the marked one sets the peak only if its magnitude is
        // above that.
        return [index, value](UInt32, Float64 t) { return UInt32(t) % kMeterFrames == index ? value : 0.1f; };
    }
};

} // namespace

TEST_F(Metering, AReadingAnswersThePeakSinceThePreviousReading)
{
    Source source;
    // Frame 9 is the loudest of channel 0, and negative, so the peak must be a magnitude: 0.8. In
    // channel 1 it is a dip to 0.4, and the peak stays 0.5.
    source.shape = [](UInt32 c, Float64 t) { return int(t) % kMeterFrames == 9 ? (c == 0 ? -0.8f : 0.4f) : 0.5f; };
    AudioUnit unit = meter(source);
    host.render(unit, kMeterFrames);
    EXPECT_FLOAT_EQ(read(unit, 0), 0.8f);
    EXPECT_FLOAT_EQ(read(unit, 1), 0.5f);
    EXPECT_EQ(read(unit, 0), 0.0f);

    source.shape = peakAt(3, 0.3f);
    host.render(unit, kMeterFrames);
    source.shape = peakAt(70, -0.6f);
    host.render(unit, kMeterFrames);
    // Two buffers passed without a reading; the larger magnitude, 0.6 from the second, wins over
    // 0.3.
    EXPECT_FLOAT_EQ(read(unit, 0), 0.6f);

    // Channels beyond the kernels, and IDs beyond the meters.
    EXPECT_EQ(read(unit, 3, kAudioUnitErr_InvalidParameter), 0.0f);
    read(unit, 7, kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(host.setParameter(unit, 9, 1.0f), noErr);
}

TEST_F(Metering, GainGlidesMuteSilencesAndBothReadBack)
{
    Source source;
    source.shape = [](UInt32, Float64) { return 1.0f; };
    // Opened by hand instead of through meter(), which would already have used up the first
    // buffer.
    AudioUnit unit = host.open(kMeterSubtype);
    host.feed(unit, source);
    host.initialize(unit);
    ASSERT_EQ(host.setParameter(unit, AUMeter::kGainParameter, 1.0f), noErr);
    // The first buffer of new kernels plays at the set gain: nothing fades in.
    Rendered first = host.render(unit, kMeterFrames);
    EXPECT_EQ(first.channels[0][0], 1.0f);
    EXPECT_EQ(first.channels[1][kMeterFrames / 2], 1.0f);

    ASSERT_EQ(host.setParameter(unit, AUMeter::kGainParameter, 0.5f), noErr);
    EXPECT_EQ(read(unit, AUMeter::kGainParameter), 0.5f);
    Rendered glide = host.render(unit, kMeterFrames);
    // The gain moves by 0.5 / 128 a frame and the first sample already has one step: 0.99609375.
    // The last frame arrives at 0.5.
    EXPECT_NEAR(glide.channels[0][0], 1.0f - 0.5f / kMeterFrames, 1e-6);
    EXPECT_NEAR(glide.channels[1][kMeterFrames - 1], 0.5f, 1e-5);
    EXPECT_EQ(host.render(unit, kMeterFrames).channels[1][3], 0.5f);

    ASSERT_EQ(host.setParameter(unit, AUMeter::kMuteParameter, 1.0f), noErr);
    EXPECT_EQ(read(unit, AUMeter::kMuteParameter), 1.0f);
    // Clears the peak of the unmuted buffers, so the reading after the muted render speaks for
    // that render alone.
    read(unit, 0);
    Rendered muted = host.render(unit, kMeterFrames);
    // Already exactly 0 at frame 7: muting does not glide across the buffer as a gain change does.
    EXPECT_EQ(muted.channels[0][7], 0.0f);
    EXPECT_EQ(read(unit, 0), 0.0f);

    // After a reset the first buffer starts at the set gain; only a change glides.
    ASSERT_EQ(host.setParameter(unit, AUMeter::kMuteParameter, 0.0f), noErr);
    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    Rendered afterReset = host.render(unit, kMeterFrames);
    EXPECT_EQ(afterReset.channels[0][0], 0.5f);
    EXPECT_EQ(afterReset.channels[1][kMeterFrames - 1], 0.5f);
    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    ASSERT_EQ(host.setParameter(unit, AUMeter::kGainParameter, 1.0f), noErr); // set after the reset, before a buffer
    // Frame 0 is at the new gain although 0.5 was in force before the reset; the starting gain is
    // settled when the first buffer plays.
    EXPECT_EQ(host.render(unit, kMeterFrames).channels[0][0], 1.0f);
    ASSERT_EQ(host.setParameter(unit, AUMeter::kGainParameter, 0.5f), noErr);
    EXPECT_NEAR(host.render(unit, kMeterFrames).channels[0][0], 1.0f - 0.5f / kMeterFrames, 1e-6);
}

TEST_F(Metering, AReadingTakesTheHighestPeakSinceThePreviousOne)
{
    Source source;
    source.shape = peakAt(5, 0.7f);
    AudioUnit unit = meter(source);
    host.render(unit, kMeterFrames);
    EXPECT_FLOAT_EQ(read(unit, 0), 0.7f);
    EXPECT_FLOAT_EQ(read(unit, 0), 0.0f) << "nothing played since the previous reading";

    source.shape = peakAt(5, 0.9f);
    host.render(unit, kMeterFrames);
    source.shape = peakAt(5, 0.2f);
    host.render(unit, kMeterFrames);
    // The later, quieter buffer must not overwrite the 0.9 that nobody has read yet.
    EXPECT_FLOAT_EQ(read(unit, 0), 0.9f) << "the highest of the buffers since the previous reading";
}

TEST_F(Metering, EveryChannelOfAWideFormatIsProcessedAndTheFirstFiveAreMetered)
{
    Source source;
    source.shape = [](UInt32 c, Float64) { return 0.1f * Float32(c + 1); };
    AudioUnit unit = host.open(kMeterSubtype);
    // Both scopes get eight channels before the unit is initialized.
    ASSERT_EQ(host.setFormat(unit, kAudioUnitScope_Input, 0, 8), noErr);
    ASSERT_EQ(host.setFormat(unit, kAudioUnitScope_Output, 0, 8), noErr);
    host.feed(unit, source);
    host.initialize(unit);
    ASSERT_EQ(host.setParameter(unit, AUMeter::kGainParameter, 0.5f), noErr);
    host.render(unit, kMeterFrames);
    Rendered out = host.render(unit, kMeterFrames);
    ASSERT_EQ(out.channels.size(), 8u);
    // Channel 7 enters at 0.8 and leaves at half of it.
    EXPECT_FLOAT_EQ(out.channels[7][9], 0.4f);
    // The meter measures after the gain: channel 4 carries 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(read(unit, 4), 0.25f);
    EXPECT_EQ(read(unit, AUMeter::kGainParameter), 0.5f);
}
