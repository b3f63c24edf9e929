// The surround panner: gain tables for mono, stereo and six-channel mixes, ramps and format changes.
#include <cmath>
#include <limits>

#include "Mixer/Tests/UnitsTestHost.h"
#include "Mixer/Units/AUSurroundPanner.h"
#include "Mixer/Units/StereoCrossPanner.h"

using namespace unitstest;

namespace {

constexpr UInt32 kPannerFrames = 200;

// With an input held at 1.0 an output sample is the gain itself, so rendered samples can be
// compared with gain tables directly.
class Panning : public UnitTest {
protected:
    // A panner from inputChannels to outputChannels fed by the source, parameters set before its first render.
    AudioUnit panner(UInt32 inputChannels, UInt32 outputChannels, Source& source, Float32 pan = 0.0f,
        Float32 gain = 1.0f, Float32 mute = 0.0f)
    {
        AudioUnit unit = host.open(kSurroundPannerSubtype);
        // Both formats are in place before the unit is initialized. The parameters follow but
        // still precede the first render, which therefore uses them from frame 0 instead of
        // ramping towards them.
        EXPECT_EQ(host.setFormat(unit, kAudioUnitScope_Input, 0, inputChannels), noErr);
        EXPECT_EQ(host.setFormat(unit, kAudioUnitScope_Output, 0, outputChannels), noErr);
        host.feed(unit, source);
        host.initialize(unit);
        EXPECT_EQ(host.setParameter(unit, 0, pan), noErr);
        // Parameter 1 is a gain in a stereo mix, but the y position when a mono input goes to six
        // channels; such callers pass y as `gain`.
        EXPECT_EQ(host.setParameter(unit, 1, gain), noErr);
        EXPECT_EQ(host.setParameter(unit, 2, mute), noErr);
        return unit;
    }
    // Input channel `lit` at 1.0, every other at 0.
    static Shape impulseOn(UInt32 lit)
    {
        return [lit](UInt32 c, Float64) { return c == lit ? 1.0f : 0.0f; };
    }
};

} // namespace

TEST_F(Panning, StereoGainsFollowTheBalanceLaw)
{
    // Pan, then the gains L->L, R->R, L->R, R->L at gain 1.
    const struct {
        Float32 pan;
        Float32 ll, rr, lr, rl;
    } rows[] = {
        { -1.0f, 0.5f, 0.0f, 0.0f, 0.5f },
        { -0.5f, 0.5858f, 0.7071f, 0.0f, 0.4142f },
        { 0.0f, 1.0f, 1.0f, 0.0f, 0.0f },
        { 0.5f, 0.7071f, 0.5858f, 0.4142f, 0.0f },
        { 1.0f, 0.0f, 0.5f, 0.5f, 0.0f },
        // Out of range or not a number: clamped, never NaN towards the device.
        { -3.0f, 0.5f, 0.0f, 0.0f, 0.5f },
        { std::numeric_limits<Float32>::quiet_NaN(), 1.0f, 1.0f, 0.0f, 0.0f },
    };
    // The two gains into the side panned towards add up to 1: at pan -0.5 the left output gets
    // 0.5858 of L and 0.4142 of R, so two inputs of 1 still peak at 1. The other side only fades.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pan);
        Source source;
        source.shape = impulseOn(0);
        AudioUnit unit = panner(2, 2, source, row.pan);
        // Frame 17 can stand for the whole buffer because the first render has constant gains.
        // With a ramp from the centre, L->L at pan -1 would still be 1 - 0.5 * 18 / 200 = 0.955
        // there, not 0.5.
        Rendered left = host.render(unit, kPannerFrames);
        ASSERT_EQ(left.status, noErr);
        EXPECT_NEAR(left.channels[0][17], row.ll, 1e-4);
        EXPECT_NEAR(left.channels[1][17], row.lr, 1e-4);
        source.shape = impulseOn(1);
        Rendered right = host.render(unit, kPannerFrames);
        EXPECT_NEAR(right.channels[0][17], row.rl, 1e-4);
        EXPECT_NEAR(right.channels[1][17], row.rr, 1e-4);
    }
}

TEST_F(Panning, SixChannelGainsPlaceTheSourceOnTheSpeakerRing)
{
    // x, y, then the gains of L, R, C, LFE, Ls, Rs for a mono input of 1.
    const struct {
        Float32 x, y;
        Float32 gains[6];
    } rows[] = {
        { 0.0f, 1.0f, { 0.5345f, 0.5345f, 0.6547f, 0.0f, 0.0f, 0.0f } },
        { 0.0f, 0.0f, { 0.4472f, 0.4472f, 0.4472f, 0.0f, 0.4472f, 0.4472f } },
        { 1.0f, 0.0f, { 0.0f, 0.5547f, 0.0f, 0.0f, 0.0f, 0.8321f } },
        { -1.0f, 0.0f, { 0.5547f, 0.0f, 0.0f, 0.0f, 0.8321f, 0.0f } },
        // Far outside the unit square: clamped to its corner, still finite.
        { 1e30f, 1e30f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
    };
    // In the rows whose gains are compared, the squares add up to 1, so the power stays constant
    // wherever the source stands: at the front, 0.2857 + 0.2857 + 0.4286.
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
        Source source;
        source.shape = [](UInt32, Float64) { return 1.0f; };
        AudioUnit unit = panner(1, 6, source, row.x, row.y);
        Rendered out = host.render(unit, kPannerFrames);
        ASSERT_EQ(out.status, noErr);
        ASSERT_EQ(out.channels.size(), 6u);
        // Only the 1e30 row is a corner; x = 1.0 is not. Its zeros are fillers, so just the
        // finiteness of its output is checked.
        bool corner = row.x > 1.0f;
        for (UInt32 c = 0; c < 6; ++c) {
            EXPECT_TRUE(std::isfinite(out.channels[c][kPannerFrames - 1]));
            if (!corner) {
                EXPECT_NEAR(out.channels[c][kPannerFrames - 1], row.gains[c], 1e-4) << "channel " << c;
            }
        }
    }
}

TEST_F(Panning, MonoMixCopiesAndSixChannelsCopyAStereoInput)
{
    Source source;
    // Pan 0.7 and gain 0.2 must have no effect on a one-to-one mix: the samples are compared for
    // exact equality.
    AudioUnit mono = panner(1, 1, source, 0.7f, 0.2f);
    Rendered copy = host.render(mono, kPannerFrames, 5.0);
    ASSERT_EQ(copy.channels.size(), 1u);
    EXPECT_EQ(copy.channels[0][9], source.shape(0, 14.0));

    Source stereo;
    // A stereo input to six channels skips the placement as well: L and R arrive unchanged and the
    // other four outputs are zeroed.
    AudioUnit wide = panner(2, 6, stereo, 0.3f, 0.3f);
    Rendered out = host.render(wide, kPannerFrames);
    EXPECT_EQ(out.channels[0][4], stereo.shape(0, 4.0));
    EXPECT_EQ(out.channels[1][4], stereo.shape(1, 4.0));
    for (UInt32 c = 2; c < 6; ++c)
        EXPECT_EQ(out.channels[c][4], 0.0f);

    Source centre;
    centre.shape = [](UInt32, Float64) { return 1.0f; };
    AudioUnit stereoFromMono = panner(1, 2, centre);
    Rendered both = host.render(stereoFromMono, kPannerFrames);
    EXPECT_EQ(both.channels[0][0], 1.0f);
    EXPECT_EQ(both.channels[1][0], 1.0f);
}

TEST_F(Panning, ChangesAfterTheFirstRenderRampOverTheNextSoundingBuffer)
{
    Source source;
    source.shape = [](UInt32, Float64) { return 1.0f; };
    AudioUnit unit = panner(2, 2, source);
    host.render(unit, kPannerFrames);

    ASSERT_EQ(host.setParameter(unit, 2, 1.0f), noErr);
    // A silent buffer keeps the ramp for the next sounding one.
    source.silent = true;
    // The silent buffer is delivered as zeros while the change to mute stays pending, so the next
    // render can still fall from 1 instead of jumping to 0.
    Rendered quiet = host.render(unit, kPannerFrames);
    EXPECT_TRUE(quiet.silent());
    EXPECT_EQ(quiet.channels[0][0], 0.0f);
    source.silent = false;

    Rendered falling = host.render(unit, kPannerFrames);
    // The stereo ramp steps before it is applied: frame k gets 1 - (k + 1) / 200, hence 0.995 at
    // frame 0, 0.5 at frame 99 and 0 at frame 199.
    EXPECT_NEAR(falling.channels[0][0], Float32(kPannerFrames - 1) / kPannerFrames, 1e-6);
    EXPECT_NEAR(falling.channels[1][kPannerFrames / 2 - 1], 0.5f, 1e-5);
    EXPECT_NEAR(falling.channels[0][kPannerFrames - 1], 0.0f, 1e-6);
    Rendered zero = host.render(unit, kPannerFrames);
    EXPECT_EQ(zero.channels[0][5], 0.0f);
    EXPECT_EQ(zero.channels[1][kPannerFrames - 1], 0.0f);

    // Six channels: the first frame keeps the old gain, the last is one step short of the new.
    Source mono;
    mono.shape = [](UInt32, Float64) { return 1.0f; };
    AudioUnit surround = panner(1, 6, mono, 0.0f, 1.0f);
    host.render(surround, kPannerFrames);
    // Parameter 1 moves y from 1 to 0 here, which takes the centre gain from 0.6547 to 0.4472.
    ASSERT_EQ(host.setParameter(surround, 1, 0.0f), noErr);
    Rendered moved = host.render(surround, kPannerFrames);
    EXPECT_NEAR(moved.channels[2][0], 0.6547f, 1e-4);
    Rendered settled = host.render(surround, kPannerFrames);
    EXPECT_NEAR(settled.channels[2][0], 0.4472f, 1e-4);
}

TEST_F(Panning, MuteSilencesEveryMixAndFollowsAFormatChange)
{
    for (UInt32 outputs : { 1u, 2u, 6u }) {
        SCOPED_TRACE(outputs);
        Source source;
        source.shape = [](UInt32, Float64) { return 1.0f; };
        AudioUnit unit = panner(1, outputs, source, 0.0f, 1.0f, 1.0f);
        Rendered out = host.render(unit, kPannerFrames);
        ASSERT_EQ(out.status, noErr);
        for (UInt32 c = 0; c < outputs; ++c)
            EXPECT_EQ(out.channels[c][kPannerFrames / 2], 0.0f);
    }

    Source source;
    source.shape = [](UInt32, Float64) { return 1.0f; };
    AudioUnit unit = panner(1, 2, source, 0.0f, 1.0f, 1.0f);
    // The format is changed while the unit is uninitialized. The parameters are not set again
    // afterwards, so the zero at frame 0 below shows that mute survives and reaches the
    // six-channel mix.
    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    ASSERT_EQ(host.setFormat(unit, kAudioUnitScope_Output, 0, 6), noErr);
    host.initialize(unit);
    Rendered out = host.render(unit, kPannerFrames);
    ASSERT_EQ(out.channels.size(), 6u);
    EXPECT_EQ(out.channels[2][0], 0.0f);
    ASSERT_EQ(host.setParameter(unit, 2, 0.0f), noErr);
    // This buffer carries the ramp from mute back to full gain; only the following one is steady
    // from frame 0 and can be compared with the table value.
    host.render(unit, kPannerFrames);
    EXPECT_NEAR(host.render(unit, kPannerFrames).channels[2][0], 0.6547f, 1e-4); // "gain" is y = 1 here
}

TEST_F(Panning, RefusesOutputsWithoutAKernelAndDescribesItsParameters)
{
    AudioUnit unit = host.open(kSurroundPannerSubtype);
    // Three outputs are refused when the format is set, not at render time, and the unit still
    // holds a stereo kernel afterwards.
    EXPECT_NE(host.setFormat(unit, kAudioUnitScope_Output, 0, 3), noErr);
    auto* base = static_cast<AUSurroundPanner*>(UnitHost::base(unit));
    EXPECT_NE(dynamic_cast<StereoCrossPanner*>(base->GetPanner()), nullptr);

    AudioUnitParameterInfo info;
    UInt32 size = sizeof(info);
    ASSERT_EQ(
        AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 1, &info, &size), noErr);
    EXPECT_STREQ(info.name, "gain");
    EXPECT_EQ(info.unit, UInt32(kAudioUnitParameterUnit_LinearGain));
    EXPECT_NE(
        AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 3, &info, &size), noErr);
}
