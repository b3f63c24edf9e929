// The pass-through, muter, level, sequence-time and scoper units.
#include <cmath>

#include "Mixer/Tests/UnitsTestHost.h"

using namespace unitstest;

namespace {
constexpr UInt32 kSimpleFrames = 512;

Float32 constant(Float32 value, UInt32, Float64) { return value; }
Shape constantShape(Float32 value)
{
    return [value](UInt32 c, Float64 t) { return constant(value, c, t); };
}
} // namespace

TEST_F(UnitTest, PassThroughHandsItsInputOnAndRefusesOtherBusesAndNoInput)
{
    AudioUnit pass = host.open(kPassThroughSubtype);
    host.initialize(pass);
    // Initializing succeeds without an input; the missing connection only shows when the unit is
    // rendered.
    EXPECT_EQ(host.render(pass, kSimpleFrames).status, kAudioUnitErr_NoConnection);

    Source source;
    host.feed(pass, source);
    // The render entry refuses a bus the unit does not have before the unit sees it.
    EXPECT_EQ(host.render(pass, kSimpleFrames, 0.0, 1).status, kAudioUnitErr_InvalidElement);
    EXPECT_EQ(source.calls, 0);

    // The render time reaches the source unchanged, so frame k of each channel must hold the
    // sample generated for 300 + k.
    Rendered out = host.render(pass, kSimpleFrames, 300.0);
    ASSERT_EQ(out.status, noErr);
    ASSERT_EQ(out.channels.size(), 2u);
    for (UInt32 c = 0; c < 2; ++c)
        for (UInt32 k = 0; k < kSimpleFrames; k += 37)
            EXPECT_EQ(out.channels[c][k], source.shape(c, 300.0 + k));
    EXPECT_FALSE(out.silent());

    source.silent = true;
    EXPECT_TRUE(host.render(pass, kSimpleFrames).silent());
}

TEST_F(UnitTest, MuterSilencesSoundingBuffersOnly)
{
    AudioUnit muter = host.open(kMuterSubtype);
    Source source;
    source.shape = constantShape(0.25f);
    host.feed(muter, source);
    host.initialize(muter);

    Rendered open = host.render(muter, kSimpleFrames);
    EXPECT_EQ(open.channels[1][5], 0.25f);
    EXPECT_FALSE(open.silent());

    ASSERT_EQ(host.setParameter(muter, 0, 1.0f), noErr);
    // Mute acts on the whole buffer at once, without a ramp: frame 0 is already 0, and the output
    // is flagged silent as well as zeroed.
    Rendered muted = host.render(muter, kSimpleFrames);
    EXPECT_EQ(muted.channels[0][0], 0.0f);
    EXPECT_EQ(muted.channels[1][kSimpleFrames - 1], 0.0f);
    EXPECT_TRUE(muted.silent());

    source.silent = true;
    EXPECT_TRUE(host.render(muter, kSimpleFrames).silent());

    AudioUnitParameterInfo info;
    UInt32 size = sizeof(info);
    EXPECT_EQ(AudioUnitGetProperty(muter, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 1, &info, &size),
        kAudioUnitErr_InvalidParameter);
    size = sizeof(info);
    EXPECT_EQ(
        AudioUnitGetProperty(muter, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, &info, &size), noErr);
    EXPECT_STREQ(info.name, "mute");
    EXPECT_EQ(info.flags, 0xC0000001u);
}

TEST_F(UnitTest, LevelAppliesItsFirstLevelDirectlyThenRampsOverOneBuffer)
{
    AudioUnit level = host.open(kVolumeLevelSubtype);
    Source source;
    source.shape = constantShape(1.0f);
    host.feed(level, source);
    host.initialize(level);

    ASSERT_EQ(host.setParameter(level, 0, 0.5f), noErr);
    Rendered first = host.render(level, kSimpleFrames);
    EXPECT_EQ(first.channels[0][0], 0.5f); // no ramp from the default
    EXPECT_EQ(first.channels[1][kSimpleFrames - 1], 0.5f);

    ASSERT_EQ(host.setParameter(level, 0, 1.0f), noErr);
    // This render completes the ramp from 0.5 to 1, so that the fall measured next starts at 1.
    host.render(level, kSimpleFrames);
    ASSERT_EQ(host.setParameter(level, 0, 0.0f), noErr);
    Rendered falling = host.render(level, kSimpleFrames);
    // Frame k gets 1 - (k + 1) / 512: the first sample is already one step down, frame 255 is at
    // 0.5 and the last frame is at 0.
    EXPECT_NEAR(falling.channels[0][0], 1.0f - 1.0f / kSimpleFrames, 1e-6);
    EXPECT_NEAR(falling.channels[0][kSimpleFrames / 2 - 1], 0.5f, 1e-5);
    EXPECT_NEAR(falling.channels[1][kSimpleFrames - 1], 0.0f, 1e-5);
    // A buffer that fades to 0 still sounds; only the next one, at level 0 throughout, is flagged
    // silent.
    EXPECT_FALSE(falling.silent());
    Rendered zero = host.render(level, kSimpleFrames);
    EXPECT_EQ(zero.channels[0][3], 0.0f);
    EXPECT_TRUE(zero.silent());

    // A silent buffer does not move the level last applied to sound.
    ASSERT_EQ(host.setParameter(level, 0, 1.0f), noErr);
    host.render(level, kSimpleFrames);
    source.silent = true;
    // The level goes to 2 while the source is silent, and that buffer leaves the start of the ramp
    // at 1. The next one therefore begins at 1 + 1 / 512; had the silent one used up the change,
    // it would begin at 2.
    ASSERT_EQ(host.setParameter(level, 0, 2.0f), noErr);
    host.render(level, kSimpleFrames);
    source.silent = false;
    Rendered rising = host.render(level, kSimpleFrames);
    EXPECT_NEAR(rising.channels[0][0], 1.0f + 1.0f / kSimpleFrames, 1e-6);
    EXPECT_NEAR(rising.channels[0][kSimpleFrames - 1], 2.0f, 1e-5);

    AudioUnitParameterInfo info;
    UInt32 size = sizeof(info);
    // Id 5 still gets the description of the level: unlike the muter, this unit does not refuse
    // the id.
    ASSERT_EQ(
        AudioUnitGetProperty(level, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 5, &info, &size), noErr);
    EXPECT_STREQ(info.name, "level");
    EXPECT_EQ(info.maxValue, 2.0f);
}

TEST_F(UnitTest, SequenceTimeRendersAtSequenceFrames)
{
    AudioUnit time = host.open(kSequenceTimeSubtype);
    Source source;
    host.feed(time, source);
    host.initialize(time);
    // Reads the unit's next sequence frame. The preset -1 would show a call that returned without
    // writing a value.
    auto frame = [&](AudioUnitScope scope = kAudioUnitScope_Input, AudioUnitElement element = 0) {
        Float64 value = -1.0;
        UInt32 size = sizeof(value);
        EXPECT_EQ(AudioUnitGetProperty(time, kAudioUnitProperty_StartFrame, scope, element, &value, &size), noErr);
        return value;
    };

    ASSERT_EQ(AudioUnitReset(time, kAudioUnitScope_Global, 0), noErr);
    // After the reset the source sees time 0, not the caller's 9000: the unit puts its own counter
    // in place of the sample time, while host time 777 and flags 3 pass through.
    ASSERT_EQ(host.render(time, kSimpleFrames, 9000.0, 0, 777, 3).status, noErr);
    EXPECT_EQ(source.lastTimeStamp.mSampleTime, 0.0);
    EXPECT_EQ(source.lastTimeStamp.mHostTime, 777u);
    EXPECT_EQ(source.lastTimeStamp.mFlags, 3u);
    EXPECT_EQ(frame(), 512.0);
    // Scope and element make no difference to this property: it is read here from output element 7
    // and set below on global element 3.
    EXPECT_EQ(frame(kAudioUnitScope_Output, 7), 512.0);

    Float64 start = 44100.0;
    ASSERT_EQ(AudioUnitSetProperty(time, kAudioUnitProperty_StartFrame, kAudioUnitScope_Global, 3, &start, 8), noErr);
    Rendered out = host.render(time, kSimpleFrames, 12.0);
    EXPECT_EQ(source.lastTimeStamp.mSampleTime, 44100.0);
    EXPECT_EQ(out.channels[0][0], source.shape(0, 44100.0));

    EXPECT_EQ(host.render(time, kSimpleFrames, 0.0, 1).status, kAudioUnitErr_InvalidElement);
    // The refused bus did not reach the counter, which still holds 44612 from the render before.
    EXPECT_EQ(frame(), 44100.0 + 512.0);
    source.failure = -4;
    EXPECT_EQ(host.render(time, 100).status, -4);
    // A failing source still moves the counter by the 100 requested frames, to 44712, and its
    // error goes back to the caller.
    EXPECT_EQ(frame(), 44100.0 + 612.0);

    // A block shorter than a frame is refused rather than read past its end.
    UInt32 shortBlock = 4;
    EXPECT_EQ(AudioUnitSetProperty(time, kAudioUnitProperty_StartFrame, kAudioUnitScope_Input, 0, &shortBlock, 4),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(frame(), 44100.0 + 612.0);
}

TEST_F(UnitTest, ScoperStartsDisabledAndPassesItsInputWhenEnabled)
{
    AudioUnit scoper = host.open(kScoperSubtype);
    Source source;
    host.feed(scoper, source);
    host.initialize(scoper);

    Rendered disabled = host.render(scoper, kSimpleFrames);
    ASSERT_EQ(disabled.status, noErr);
    EXPECT_TRUE(disabled.silent());
    EXPECT_EQ(disabled.channels[0][10], 0.0f);
    EXPECT_EQ(source.calls, 0);

    // Parameter 0 works as a disable switch: 0 lets the input through, and 0.5 further down stops
    // the unit from pulling its source again.
    ASSERT_EQ(host.setParameter(scoper, 0, 0.0f), noErr);
    Rendered enabled = host.render(scoper, kSimpleFrames, 64.0);
    EXPECT_FALSE(enabled.silent());
    EXPECT_EQ(enabled.channels[1][9], source.shape(1, 73.0));
    source.silent = true;
    EXPECT_TRUE(host.render(scoper, kSimpleFrames).silent());
    source.silent = false;

    ASSERT_EQ(host.setParameter(scoper, 0, 0.5f), noErr);
    int calls = source.calls;
    EXPECT_TRUE(host.render(scoper, kSimpleFrames).silent());
    EXPECT_EQ(source.calls, calls);

    AudioUnit mismatched = host.open(kScoperSubtype);
    ASSERT_EQ(host.setFormat(mismatched, kAudioUnitScope_Input, 0, 1), noErr);
    host.feed(mismatched, source);
    host.initialize(mismatched);
    // This scoper was never enabled, so the mismatch between its input and output formats is found
    // before the disabled path is taken, and at render time rather than in initialize.
    EXPECT_EQ(host.render(mismatched, kSimpleFrames).status, kAudioUnitErr_FormatNotSupported);
}
