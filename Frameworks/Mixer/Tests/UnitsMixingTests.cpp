// The unity mixer and the output bus joiner, fed by pass-through units.
#include <array>

#include "Mixer/Tests/UnitsTestHost.h"
#include "Mixer/Units/AUUnityMixer.h"

using namespace unitstest;

namespace {

constexpr UInt32 kMixingFrames = 256;

class Mixing : public UnitTest {
protected:
    // A pass-through unit of the channels fed by the source, ready to be connected.
    AudioUnit feeder(Source& source, UInt32 channels = 2)
    {
        // The source hangs on this unit, so its call count tells how often a mixer input was
        // pulled. The formats are set before initializing, which lets a test make a mono or
        // four-channel input.
        AudioUnit pass = host.open(kPassThroughSubtype);
        EXPECT_EQ(host.setFormat(pass, kAudioUnitScope_Input, 0, channels), noErr);
        EXPECT_EQ(host.setFormat(pass, kAudioUnitScope_Output, 0, channels), noErr);
        host.feed(pass, source);
        host.initialize(pass);
        return pass;
    }
    static Shape scaled(Float32 factor)
    {
        // Factor, channel and time each leave a mark in the sample: factor 10, channel 1 at time
        // 50 gives 20 + 0.005.
        return [factor](UInt32 c, Float64 t) { return factor * Float32(c + 1) + Float32(t) * 1e-4f; };
    }
};

} // namespace

TEST_F(Mixing, UnityMixerSumsSoundingInputsInOrder)
{
    AudioUnit mixer = host.open(kUnityMixerSubtype);
    host.initialize(mixer);

    // With nothing connected the render still succeeds, and it must both raise the silence flag
    // and clear the buffers.
    Rendered empty = host.render(mixer, kMixingFrames);
    ASSERT_EQ(empty.status, noErr);
    EXPECT_TRUE(empty.silent());
    EXPECT_EQ(empty.channels[1][7], 0.0f);

    std::array<Source, 4> sources;
    const Float32 factors[] = { 1.0f, 10.0f, 100.0f, 1000.0f };
    // Input numbers with gaps: the mixer must not take the first unconnected one for the end.
    const AudioUnitElement inputs[] = { 0, 2, 3, 9 };
    for (int i = 0; i < 4; ++i) {
        sources[i].shape = scaled(factors[i]);
        ASSERT_EQ(host.connect(mixer, inputs[i], feeder(sources[i])), noErr);
    }
    sources[0].silent = true;

    Rendered sum = host.render(mixer, kMixingFrames, 50.0);
    ASSERT_EQ(sum.status, noErr);
    EXPECT_FALSE(sum.silent());
    for (UInt32 c = 0; c < 2; ++c)
        for (UInt32 k = 0; k < kMixingFrames; k += 51) {
            // Starts at source 1 because source 0 is silent, and adds in input order since float
            // sums depend on it. Channel 0 at frame 0 gives 10.005 + 100.005 + 1000.005.
            Float32 expected = 0.0f;
            for (int i = 1; i < 4; ++i)
                expected += sources[i].shape(c, 50.0 + k);
            EXPECT_FLOAT_EQ(sum.channels[c][k], expected);
        }
    EXPECT_EQ(sources[0].calls, 1); // a silent input costs its pull only

    host.disconnect(mixer, 9);
    host.disconnect(mixer, 3);
    sources[0].silent = false;
    // With a factor of 0 only the small time term is left, so input 0 sounds again without hiding
    // input 2: frame 3 adds 0.0003 and 10.0003.
    sources[0].shape = scaled(0.0f);
    Rendered two = host.render(mixer, kMixingFrames);
    // Still the one pull from before: a disconnected input is not rendered any more.
    EXPECT_EQ(sources[3].calls, 1);
    EXPECT_EQ(sources[2].calls, 1);
    EXPECT_FLOAT_EQ(two.channels[0][3], sources[0].shape(0, 3) + sources[1].shape(0, 3));

    Source extra;
    // Element 130 lies outside what the mixer accepts, so the connection itself fails.
    EXPECT_EQ(host.connect(mixer, 130, feeder(extra)), kAudioUnitErr_InvalidElement);
}

// The mixer prefetches each input's objects from what its last pull touched: each input's record holds its own
// chain and no other.
TEST_F(Mixing, UnityMixerRecordsWhatEachInputsPullTouched)
{
    AudioUnit mixer = host.open(kUnityMixerSubtype);
    host.initialize(mixer);
    std::array<Source, 3> sources;
    std::array<AudioUnit, 3> feeders;
    const AudioUnitElement inputs[] = { 0, 2, 5 };
    for (int i = 0; i < 3; ++i) {
        sources[i].shape = scaled(Float32(i + 1));
        feeders[i] = feeder(sources[i]);
        ASSERT_EQ(host.connect(mixer, inputs[i], feeders[i]), noErr);
    }
    ASSERT_EQ(host.render(mixer, kMixingFrames).status, noErr);
    // The cast relies on the unit having been opened as a unity mixer just above.
    const auto& unity = *static_cast<AUUnityMixer*>(UnitHost::base(mixer));
    // A linear search by address; the footprint gives only a count and indexed access.
    auto holds = [](const AURenderFootprint& footprint, const void* address) {
        for (UInt32 i = 0; i < footprint.Count(); ++i)
            if (footprint.Address(i) == address)
                return true;
        return false;
    };
    // Each record is checked against all three feeders, so a mix-up between inputs fails as surely
    // as a missing entry.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(holds(unity.GetFootprint(inputs[i]), UnitHost::base(feeders[j])), i == j) << i << " " << j;
    // Input 1 lies between connected ones but was never connected, so its record stays empty.
    EXPECT_EQ(unity.GetFootprint(1).Count(), 0u);
}

TEST_F(Mixing, UnityMixerOutputIsSilentWhenEveryInputIsAndAMonoInputFillsOnlyItsChannel)
{
    AudioUnit mixer = host.open(kUnityMixerSubtype);
    host.initialize(mixer);
    Source quiet, mono, stereo;
    quiet.silent = true;
    mono.shape = scaled(2.0f);
    stereo.shape = scaled(3.0f);
    ASSERT_EQ(host.connect(mixer, 0, feeder(quiet)), noErr);
    Rendered silent = host.render(mixer, kMixingFrames);
    EXPECT_TRUE(silent.silent());
    EXPECT_EQ(silent.channels[0][0], 0.0f);

    // A mono input first: it is copied into channel 0 and channel 1 starts from zero.
    ASSERT_EQ(host.connect(mixer, 4, feeder(mono, 1)), noErr);
    ASSERT_EQ(host.connect(mixer, 5, feeder(stereo)), noErr);
    Rendered out = host.render(mixer, kMixingFrames, 10.0);
    EXPECT_FALSE(out.silent());
    // At time 11 channel 0 holds 2.0011 + 3.0011, while channel 1 has 6.0011 from the stereo input
    // alone.
    EXPECT_FLOAT_EQ(out.channels[0][1], mono.shape(0, 11.0) + stereo.shape(0, 11.0));
    EXPECT_FLOAT_EQ(out.channels[1][1], stereo.shape(1, 11.0));
}

TEST_F(Mixing, UnityMixerPassesOnAFailingPull)
{
    AudioUnit mixer = host.open(kUnityMixerSubtype);
    host.initialize(mixer);
    Source good, bad;
    bad.failure = -7;
    ASSERT_EQ(host.connect(mixer, 0, feeder(good)), noErr);
    ASSERT_EQ(host.connect(mixer, 1, feeder(bad)), noErr);
    // The source's own code comes back through the pass-through unit and the mixer unchanged, even
    // though input 0 rendered well.
    EXPECT_EQ(host.render(mixer, kMixingFrames).status, -7);
}

TEST_F(Mixing, JoinerPlacesBussesAtTheirStartChannels)
{
    AudioUnit joiner = host.open(kOutputBusJoinerSubtype);
    // The width is set before initializing; the busses connected later are laid out across these
    // six channels.
    ASSERT_EQ(host.setFormat(joiner, kAudioUnitScope_Output, 0, 6), noErr);
    host.initialize(joiner);

    Rendered none = host.render(joiner, kMixingFrames);
    ASSERT_EQ(none.status, noErr);
    ASSERT_EQ(none.channels.size(), 6u);
    EXPECT_TRUE(none.silent());

    Source front, rear;
    front.shape = scaled(1.0f);
    rear.shape = scaled(5.0f);
    // The input number is the bus's first output channel: front at 0 covers 0 and 1, rear at 4
    // covers 4 and 5, and 2 and 3 belong to nobody.
    ASSERT_EQ(host.connect(joiner, 0, feeder(front)), noErr);
    ASSERT_EQ(host.connect(joiner, 4, feeder(rear)), noErr);
    Rendered out = host.render(joiner, kMixingFrames, 20.0);
    EXPECT_FALSE(out.silent());
    const struct {
        UInt32 channel;
        // Null marks an output channel without a bus, which must hold exact zeros.
        Source* source;
        UInt32 busChannel;
    } placement[] = { { 0, &front, 0 }, { 1, &front, 1 }, { 2, nullptr, 0 }, { 3, nullptr, 0 }, { 4, &rear, 0 },
        { 5, &rear, 1 } };
    for (const auto& p : placement)
        for (UInt32 k = 0; k < kMixingFrames; k += 85)
            EXPECT_EQ(out.channels[p.channel][k], p.source ? p.source->shape(p.busChannel, 20.0 + k) : 0.0f)
                << "channel " << p.channel;

    front.silent = true;
    rear.silent = true;
    Rendered quiet = host.render(joiner, kMixingFrames);
    EXPECT_TRUE(quiet.silent());
    // Channel 5 carried sound in the render before, so its zero shows that silence also clears the
    // samples.
    EXPECT_EQ(quiet.channels[5][3], 0.0f);
}

TEST_F(Mixing, JoinerSkipsInputsInsideABusAndClipsABusAtTheLastChannel)
{
    AudioUnit joiner = host.open(kOutputBusJoinerSubtype);
    ASSERT_EQ(host.setFormat(joiner, kAudioUnitScope_Output, 0, 6), noErr);
    host.initialize(joiner);
    Source wide, inside, edge;
    wide.shape = scaled(1.0f);
    edge.shape = scaled(7.0f);
    // Four channels from 0 occupy outputs 0 to 3, which puts the input at 2 inside this bus.
    ASSERT_EQ(host.connect(joiner, 0, feeder(wide, 4)), noErr);
    ASSERT_EQ(host.connect(joiner, 2, feeder(inside)), noErr);
    // Two channels starting at the last one: only the first fits.
    ASSERT_EQ(host.connect(joiner, 5, feeder(edge)), noErr);
    Rendered out = host.render(joiner, kMixingFrames);
    ASSERT_EQ(out.status, noErr);
    // The overlapped input is not even pulled, rather than rendered and dropped.
    EXPECT_EQ(inside.calls, 0);
    EXPECT_EQ(out.channels[3][2], wide.shape(3, 2.0));
    // Channel 4 lies between the wide bus and the clipped one, so it stays at zero.
    EXPECT_EQ(out.channels[4][2], 0.0f);
    EXPECT_EQ(out.channels[5][2], edge.shape(0, 2.0));
}
