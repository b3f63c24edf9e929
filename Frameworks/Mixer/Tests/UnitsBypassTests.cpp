// Bypass pairs: an upper and a lower bypass-through unit around a level unit at 0.5,
// linked through property 98000 and switched with a crossfade.
#include <cmath>

#include "Mixer/Tests/UnitsTestHost.h"
#include "Mixer/Units/AUBypassThrough.h"

using namespace unitstest;

namespace {

// Longer than the 100-frame fade, so a switch at the start of a render finishes inside it.
constexpr UInt32 kBypassFrames = 512;

// The source feeds upper, upper feeds effect and effect feeds lower; rendering lower pulls the
// whole chain. Lower switches between the effect's output and the signal that reached upper, which
// it obtains through the link.
class Bypassing : public UnitTest {
protected:
    void SetUp() override
    {
        // The value differs by channel and rises with time, so a sample from the wrong channel or
        // frame shows up. Channel 1 at time 110 gives 2 * 1.11 = 2.22.
        source.shape = [](UInt32 c, Float64 t) { return Float32(c + 1) * (1.0f + Float32(t) * 0.001f); };
        upper = host.open(kBypassThroughSubtype);
        effect = host.open(kVolumeLevelSubtype);
        lower = host.open(kBypassThroughSubtype);
        host.feed(upper, source);
        for (AudioUnit unit : { upper, effect, lower })
            host.initialize(unit);
        ASSERT_EQ(host.connect(effect, 0, upper), noErr);
        ASSERT_EQ(host.connect(lower, 0, effect), noErr);
        ASSERT_EQ(host.setParameter(effect, 0, 0.5f), noErr);
        link();
    }
    // Upper publishes its link as a property and lower takes a copy of the same bytes. The size is
    // checked first because the following get writes into a struct of exactly that size.
    void link()
    {
        UInt32 size = 0;
        Boolean writable = false;
        ASSERT_EQ(
            AudioUnitGetPropertyInfo(upper, kAudioUnitProperty_BypassLink, kAudioUnitScope_Global, 0, &size, &writable),
            noErr);
        ASSERT_EQ(size, sizeof(AUBypassThroughLink));
        ASSERT_TRUE(writable);
        AUBypassThroughLink data {};
        ASSERT_EQ(
            AudioUnitGetProperty(upper, kAudioUnitProperty_BypassLink, kAudioUnitScope_Global, 0, &data, &size), noErr);
        ASSERT_EQ(
            AudioUnitSetProperty(lower, kAudioUnitProperty_BypassLink, kAudioUnitScope_Global, 0, &data, size), noErr);
    }
    // Both halves must be switched: upper and lower each have their own bypass parameter.
    void bypass(bool on)
    {
        ASSERT_EQ(host.setParameter(upper, AUBypassThrough::kUpperBypass, on ? 1.0f : 0.0f), noErr);
        ASSERT_EQ(host.setParameter(lower, AUBypassThrough::kLowerBypass, on ? 1.0f : 0.0f), noErr);
    }
    // Expected values: dry is the source as it enters upper, wet is the same sample after the
    // level of 0.5.
    Float32 dry(UInt32 c, Float64 t) const { return source.shape(c, t); }
    Float32 wet(UInt32 c, Float64 t) const { return 0.5f * source.shape(c, t); }

    Source source;
    AudioUnit upper = nullptr, effect = nullptr, lower = nullptr;
};

// Schedules a lower switch at an offset from the lower unit's pre-render notification,
// as the chain's timed events do.
struct ScheduledSwitch {
    AudioUnit unit;
    AudioUnitParameterID parameter;
    Float32 value;
    UInt32 offset;
    bool ramped = false;
    // Makes the switch a one-shot; without it, every further render under the notification would
    // schedule it again.
    bool pending = true;
    static OSStatus Notify(
        void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
    {
        auto* self = static_cast<ScheduledSwitch*>(refCon);
        // A render notification comes both before and after the render; only the earlier one can
        // still affect the buffer about to be made.
        if (!(*flags & kAudioUnitRenderAction_PreRender) || !self->pending)
            return noErr;
        self->pending = false;
        AudioUnitParameterEvent event {};
        event.scope = kAudioUnitScope_Global;
        event.parameter = self->parameter;
        if (self->ramped) {
            event.eventType = kParameterEvent_Ramped;
            event.eventValues.ramp.startBufferOffset = SInt32(self->offset);
            // Equal start and end values make the ramp carry a single value, like the immediate
            // event.
            event.eventValues.ramp.startValue = event.eventValues.ramp.endValue = self->value;
        } else {
            event.eventType = kParameterEvent_Immediate;
            event.eventValues.immediate.bufferOffset = self->offset;
            event.eventValues.immediate.value = self->value;
        }
        return AudioUnitScheduleParameters(self->unit, &event, 1);
    }
};

} // namespace

TEST_F(Bypassing, UnswitchedPairPassesTheEffectOutput)
{
    Rendered out = host.render(lower, kBypassFrames, 100.0);
    ASSERT_EQ(out.status, noErr);
    EXPECT_FLOAT_EQ(out.channels[1][10], wet(1, 110.0));
    source.silent = true;
    EXPECT_TRUE(host.render(lower, kBypassFrames).silent());
}

TEST_F(Bypassing, SwitchingOnFadesToTheUnprocessedSignalAndSwitchingOffFadesBack)
{
    host.render(lower, kBypassFrames, 0.0);
    bypass(true);
    Rendered on = host.render(lower, kBypassFrames, 512.0);
    ASSERT_EQ(on.status, noErr);
    for (UInt32 k : { 0u, 1u, 50u, 99u }) {
        // The fade advances by 0.01 a frame: all wet at frame 0, half and half at 50, 99 percent
        // dry at 99.
        Float32 t = Float32(k) * 0.01f;
        EXPECT_FLOAT_EQ(on.channels[0][k], (1.0f - t) * wet(0, 512.0 + k) + t * dry(0, 512.0 + k)) << k;
    }
    // Compared exactly: past the fade the output is the unprocessed sample itself, with no mixing
    // arithmetic left to round it.
    for (UInt32 k : { 100u, 300u, 511u })
        EXPECT_EQ(on.channels[1][k], dry(1, 512.0 + k)) << k;

    Rendered held = host.render(lower, kBypassFrames, 1024.0);
    for (UInt32 k = 0; k < kBypassFrames; k += 73)
        EXPECT_EQ(held.channels[0][k], dry(0, 1024.0 + k));

    // Off: from the signal kept in the render before to the effect's output.
    bypass(false);
    Rendered off = host.render(lower, kBypassFrames, 1536.0);
    for (UInt32 k : { 0u, 40u, 99u }) {
        Float32 t = Float32(k) * 0.01f;
        // The two sides come from different times. Frame 40 mixes 0.6 of the dry sample at 1064,
        // from the previous render, with 0.4 of the wet sample at 1576.
        EXPECT_FLOAT_EQ(off.channels[0][k], (1.0f - t) * dry(0, 1024.0 + k) + t * wet(0, 1536.0 + k)) << k;
    }
    EXPECT_FLOAT_EQ(off.channels[0][100], wet(0, 1636.0));
}

TEST_F(Bypassing, ScheduledSwitchesLandAtTheirOffsetOrEarlyEnoughToFinishTheFade)
{
    for (UInt32 requested : { 300u, 450u }) {
        SCOPED_TRACE(requested);
        // A fade needs 100 frames, so the latest start is 512 - 100 = 412. A request for 300 stays
        // there, while 450 is moved forward to 412.
        UInt32 at = std::min(requested, kBypassFrames - 100);
        // Upper is switched for the whole render and only lower waits for the offset, so the dry
        // signal is available when the fade begins.
        ASSERT_EQ(host.setParameter(upper, AUBypassThrough::kUpperBypass, 1.0f), noErr);
        ScheduledSwitch schedule { lower, AUBypassThrough::kLowerBypass, 1.0f, requested };
        ASSERT_EQ(AudioUnitAddRenderNotify(lower, ScheduledSwitch::Notify, &schedule), noErr);
        Rendered out = host.render(lower, kBypassFrames, 0.0);
        ASSERT_EQ(AudioUnitRemoveRenderNotify(lower, ScheduledSwitch::Notify, &schedule), noErr);
        ASSERT_EQ(out.status, noErr);
        EXPECT_FLOAT_EQ(out.channels[0][at - 1], wet(0, at - 1));
        EXPECT_FLOAT_EQ(out.channels[0][at + 50], 0.5f * wet(0, at + 50) + 0.5f * dry(0, at + 50));
        UInt32 last = kBypassFrames - 1;
        // From 300 the fade is long over and t is 1. From 412 the last frame is number 99 of the
        // fade, so 1 percent of the wet signal is still in it.
        Float32 t = std::min(1.0f, Float32(last - at) * 0.01f);
        EXPECT_FLOAT_EQ(out.channels[0][last], (1.0f - t) * wet(0, last) + t * dry(0, last));
        // Switches back and renders once, so the next offset starts from an unbypassed pair.
        bypass(false);
        host.render(lower, kBypassFrames, 0.0);
    }

    // A ramp, so that scheduling it does not also set an unknown parameter.
    ScheduledSwitch wrong { lower, 2, 1.0f, 0, true };
    ASSERT_EQ(AudioUnitAddRenderNotify(lower, ScheduledSwitch::Notify, &wrong), noErr);
    // The bad event is reported through the status of the render that meets it.
    EXPECT_EQ(host.render(lower, kBypassFrames).status, kAudioUnitErr_InvalidParameter);
}

// Periods of 64 frames are common: a switch then fades across the whole render and never past it.
TEST_F(Bypassing, RendersShorterThanTheFadeFadeWithinThemselves)
{
    constexpr UInt32 kShort = 64;
    host.render(lower, kShort, 0.0);
    bypass(true);
    Rendered on = host.render(lower, kShort, 64.0);
    ASSERT_EQ(on.status, noErr);
    ASSERT_EQ(on.channels[0].size(), kShort);
    for (UInt32 k : { 0u, 32u, 63u }) {
        // The fade is squeezed into the 64 frames: t is 0.5 at frame 32 and 63/64 at the last one.
        Float32 t = Float32(k) * (1.0f / kShort);
        EXPECT_FLOAT_EQ(on.channels[0][k], (1.0f - t) * wet(0, 64.0 + k) + t * dry(0, 64.0 + k)) << k;
    }
    // The next render is dry from its first frame; no rest of the fade is carried over.
    EXPECT_EQ(host.render(lower, kShort, 128.0).channels[1][0], dry(1, 128.0));

    bypass(false);
    ScheduledSwitch late { lower, AUBypassThrough::kLowerBypass, 0.0f, 50 };
    ASSERT_EQ(AudioUnitAddRenderNotify(lower, ScheduledSwitch::Notify, &late), noErr);
    Rendered off = host.render(lower, kShort, 192.0);
    ASSERT_EQ(off.status, noErr);
    EXPECT_FLOAT_EQ(off.channels[0][0], dry(0, 128.0)); // moved to frame 0
    // At frame 63, 1/64 of the kept dry sample at 128 + 63 = 191 remains beside 63/64 of the wet
    // one at 192 + 63 = 255.
    EXPECT_FLOAT_EQ(off.channels[0][63], (1.0f / kShort) * dry(0, 191.0) + (63.0f / kShort) * wet(0, 255.0));
}

TEST_F(Bypassing, AnUnlinkedLowerUnitPassesItsInput)
{
    // Setting an empty link detaches lower from upper. With no dry signal to reach, switching the
    // bypass on leaves the effect's output in place.
    AUBypassThroughLink none {};
    ASSERT_EQ(
        AudioUnitSetProperty(lower, kAudioUnitProperty_BypassLink, kAudioUnitScope_Global, 0, &none, sizeof(none)),
        noErr);
    bypass(true);
    Rendered out = host.render(lower, kBypassFrames, 0.0);
    ASSERT_EQ(out.status, noErr);
    EXPECT_EQ(out.channels[0][200], wet(0, 200.0));

    // Four bytes are not a whole link, so the property is refused by its size.
    UInt32 shortLink = 0;
    EXPECT_EQ(AudioUnitSetProperty(lower, kAudioUnitProperty_BypassLink, kAudioUnitScope_Global, 0, &shortLink, 4),
        kAudioUnitErr_InvalidPropertyValue);
}
