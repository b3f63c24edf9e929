/*
 * Plays small mixers on the null output, one device cycle at a time, and compares the rendered
 * samples and the model's state with values worked out beforehand. A test builds a rig, gives it
 * tracks fed by functions of the sequence frame, starts the transport and then runs cycles;
 * settings are changed between cycles, and where a gain glides the check waits for a later buffer.
 * Most sources are constants chosen so that one sample of the sum tells which tracks were heard.
 * Refused calls go through StatusOf, which turns the raised KVError into a status, and are often
 * followed by a check that nothing changed.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Audio/AudioOutputUnit.h"
#include "Audio/AudioUnitCalls.h"
#include "Mixer/Model/AudioSupplierUPPWrapper.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/OutputBus.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Model/Track.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Tests/MixerCoreRig.h"
#include "TestSupport/AllocationCounter.h"

using namespace mixercore;

namespace {

// FindTrack answers the list that holds the track and fills in its index there; the mixer input is
// then read from that list's entry. A track in no list gives ~0u (4294967295), which cannot be
// mistaken for one of the small input numbers the tests expect.
UInt32 MixerInputOf(KVMixer& mixer, KVTrack* track)
{
    UInt32 index = 0;
    KVMixer::TrackList* list = mixer.FindTrack(track, index);
    return list ? list->GetIndexedTrackInfo(index).mMixerInput : ~0u;
}

} // namespace

TEST(MixerCore, NewMixerHasDefaults)
{
    MixerRig rig;
    const AudioStreamBasicDescription& format = rig.mixer.GetMixFormat();
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_TRUE(format.mFormatFlags & kAudioFormatFlagIsFloat);
    EXPECT_TRUE(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
    // The format is not interleaved, so a frame of one buffer is a single 32-bit float: 4 bytes
    // even with two channels, where interleaved stereo would have 8.
    EXPECT_EQ(format.mBytesPerFrame, 4u);
    EXPECT_EQ(rig.mixer.GetSpeedAdjustment(), 1.0f);
    EXPECT_EQ(rig.mixer.GetSampleRateConverter(), 0u);
    EXPECT_EQ(rig.mixer.CountTracks(), 0u);
    EXPECT_EQ(rig.mixer.CountOutputBusses(), 0u);
    EXPECT_EQ(rig.mixer.CalculateTailTime(), 0.0);
    EXPECT_EQ(rig.mixer.CalculateLatency(), 0.0);
    EXPECT_EQ(rig.mixer.GetMasterMuterModule(), nullptr);
}

TEST(MixerCore, ThreeTracksSumAndTakeTheLowestFreeInputs)
{
    MixerRig rig;
    // Each value has a decimal place of its own, so the sum names its parts: 0.111 is all three
    // tracks, 0.101 is a and c without b.
    Source a = Constant(0.001f), b = Constant(0.01f), c = Constant(0.1f);
    KVTrack* ta = rig.AddTrack(a);
    KVTrack* tb = rig.AddTrack(b);
    KVTrack* tc = rig.AddTrack(c);
    EXPECT_EQ(MixerInputOf(rig.mixer, ta), 0u);
    EXPECT_EQ(MixerInputOf(rig.mixer, tb), 1u);
    EXPECT_EQ(MixerInputOf(rig.mixer, tc), 2u);

    rig.mixer.GetTransport()->Start();
    // The test listens to the second cycle after the start.
    ASSERT_EQ(rig.Cycle(), noErr);
    ASSERT_EQ(rig.Cycle(), noErr);
    for (UInt32 ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(rig.Channel(ch)[100], 0.111f, 1e-6f);

    // Frees input 1 while 0 and 2 stay in use, so the next track must fill the gap at 1 rather
    // than be appended at 3.
    ASSERT_TRUE(rig.mixer.DestroyTrack(tb));
    Source d = Constant(1.0f);
    KVTrack* td = rig.mixer.CreateTrack(0);
    EXPECT_EQ(MixerInputOf(rig.mixer, td), 1u);
    // A new track is silent until it is enabled.
    td->SetInputFormat(2, 44100.0);
    // The wrapper is given the address of d, so d has to outlive the cycles that pull from this
    // track.
    td->SetInputSupplier(new KVAudioSupplierUPPWrapper(Source::Proc(), &d), true);
    ASSERT_EQ(rig.Cycle(), noErr);
    // 0.001 + 0.1: the destroyed track no longer adds its 0.01, and the new one does not yet add
    // its 1.0.
    EXPECT_NEAR(rig.Channel(0)[0], 0.101f, 1e-6f);
    td->ScheduleEnable(0.0);
    ASSERT_EQ(rig.Cycle(), noErr);
    // Sample 0 is read on purpose: the enable must hold from the first frame of the next buffer,
    // giving 0.101 + 1.0.
    EXPECT_NEAR(rig.Channel(0)[0], 1.101f, 1e-6f);
    // Only the mixer's own tracks can be destroyed through it.
    MixerRig other;
    KVTrack* foreign = other.mixer.CreateTrack(0);
    // A foreign track is answered with false, not with a raised error, and it must survive the
    // attempt, because its own mixer destroys it next.
    EXPECT_FALSE(rig.mixer.DestroyTrack(foreign));
    EXPECT_TRUE(other.mixer.DestroyTrack(foreign));
}

TEST(MixerCore, TracksRenderOneAfterAnotherIntoTheSameMemory)
{
    MixerRig rig;
    const UInt32 features = kKVTrackFeatureLevel | kKVTrackFeaturePanner | kKVTrackFeatureMuter;
    // Three shapes, so that a track heard in place of another changes the mix's shape, not only its level.
    Source sources[3];
    // A rising ramp of 300 frames, a falling one of 170 and a sine of about 628 frames. None of
    // these periods divides the 512-frame buffer, so samples left over from an earlier cycle would
    // not fit either.
    sources[0].signal = [](Float64 frame, UInt32) { return Float32(std::fmod(frame, 300.0) / 300.0); };
    sources[1].signal = [](Float64 frame, UInt32) { return Float32(1.0 - std::fmod(frame, 170.0) / 170.0); };
    sources[2].signal = [](Float64 frame, UInt32) { return Float32(0.5 * std::sin(frame * 0.01)); };
    KVTrack* tracks[3];
    for (int i = 0; i < 3; ++i)
        tracks[i] = rig.AddTrack(sources[i], features, 1);
    // Checks first that the tracks share their input and output memory, then that a render is
    // still the full sum. Both can hold only if each track's output is added to the mix before the
    // next track overwrites it. The transport must be running, since the expected signal is taken
    // from the frames the cycle asked for.
    auto expectSharedAndSummed = [&](const char* when) {
        SCOPED_TRACE(when);
        for (KVTrack* track : { tracks[1], tracks[2] }) {
            EXPECT_EQ(BusMemory(track->GetInputModule(), kAudioUnitScope_Input),
                BusMemory(tracks[0]->GetInputModule(), kAudioUnitScope_Input));
            EXPECT_EQ(BusMemory(track->GetPannerModule(), kAudioUnitScope_Output),
                BusMemory(tracks[0]->GetPannerModule(), kAudioUnitScope_Output));
        }
        // The panner reads the feeder's input while it writes its output.
        EXPECT_NE(BusMemory(tracks[0]->GetInputModule(), kAudioUnitScope_Input),
            BusMemory(tracks[0]->GetPannerModule(), kAudioUnitScope_Output));
        ASSERT_EQ(rig.Cycle(), noErr);
        // The last logged request tells which sequence frame sample 0 of this buffer stands for,
        // so sample i must hold the signals at first + i. One cycle must have run before, or the
        // count less one would wrap.
        const Float64 first = sources[0].requests[(sources[0].requestCount - 1) % Source::kLog].first;
        auto sum = [&](UInt32 i) {
            Float32 total = 0.0f;
            for (Source& source : sources)
                total += source.signal(first + i, 0);
            return total;
        };
        // Every track through the same centred panner: the mix is one gain times the sum of the signals.
        const Float32 gain = rig.Channel(0)[1] / sum(1);
        EXPECT_GT(gain, 0.5f);
        for (UInt32 c = 0; c < 2; ++c)
            for (UInt32 i = 0; i < MixerRig::kFrames; i += 7)
                ASSERT_NEAR(rig.Channel(c)[i], gain * sum(i), 1e-5f) << "channel " << c << " frame " << i;
    };
    rig.mixer.GetTransport()->Start();
    ASSERT_EQ(rig.Cycle(), noErr);
    expectSharedAndSummed("mono tracks");
    // A track made again for another input keeps rendering into the shared memory.
    tracks[1]->SetInputFormat(2, rig.mixer.GetMixFormat().mSampleRate);
    // Back to one channel, so that the track has the same shape as the other two again; the
    // sharing and the single common gain are expected only of equal tracks.
    tracks[1]->SetInputFormat(1, rig.mixer.GetMixFormat().mSampleRate);
    expectSharedAndSummed("after a track's input changed");
}

TEST(MixerCore, ScheduledEnableAppliesInTheBufferThatHoldsIt)
{
    MixerRig rig;
    Source a = Constant(0.5f);
    KVTrack* track = rig.AddTrack(a);
    // AddTrack leaves the track enabled; without this the first two buffers would already play
    // 0.5.
    track->SetEnabledImmediate(false);
    track->ScheduleEnable(1100.0);
    track->ScheduleDisable(2048.9);
    rig.mixer.GetTransport()->Start();
    // The buffers start at 0, 512, 1024, 1536 and 2048. Frame 1100 lies in the third, so it is the
    // first to sound, and 2048.9 lies in the fifth, which falls silent. The last sample of each
    // buffer is read, so a change anywhere within the buffer has taken effect by then.
    const Float32 expected[] = { 0.0f, 0.0f, 0.5f, 0.5f, 0.0f };
    for (Float32 value : expected) {
        ASSERT_EQ(rig.Cycle(), noErr);
        EXPECT_EQ(rig.Channel(0)[511], value) << rig.mixer.GetTransport()->GetCurrentLocation();
    }
    // Enabling at 0 drops what is still pending and applies at once.
    track->ScheduleDisable(5000.0);
    track->ScheduleEnable(0.0);
    // Five cycles have brought the sequence to 2560; ten more bring it to 7680, past the disable
    // posted for 5000, which would have silenced the track had it survived.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(rig.Cycle(), noErr);
    EXPECT_EQ(rig.Channel(0)[511], 0.5f);
}

TEST(MixerCore, SoloAndMuteAcrossTracks)
{
    MixerRig rig;
    Source s[3] = { Constant(0.001f), Constant(0.01f), Constant(0.1f) };
    KVTrack* t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = rig.AddTrack(s[i], kKVTrackFeaturePanner);
    rig.mixer.GetTransport()->Start();
    ASSERT_EQ(rig.Cycle(), noErr);
    ASSERT_EQ(rig.Cycle(), noErr);
    const Float32 all = rig.Channel(0)[10];
    ASSERT_GT(all, 0.0f);
    // The panner's gain is the same for each track, so the sum scales with what plays.
    const Float32 unit = all / 0.111f;

    // Each row gives the whole state of all three tracks, so no row depends on the one before. A
    // solo anywhere silences the tracks without one, and a track's own solo outweighs its mute: in
    // "two soloed" track 0 is muted yet heard, giving 0.001 + 0.01 = 0.011. Once the solos are
    // gone the mute counts again, and 0.01 + 0.1 = 0.11 is left.
    struct Case {
        const char* what;
        bool mute[3];
        bool solo[3];
        Float32 expected;
    } cases[] = {
        { "nothing", { 0, 0, 0 }, { 0, 0, 0 }, 0.111f },
        { "one muted", { 0, 1, 0 }, { 0, 0, 0 }, 0.101f },
        { "one soloed", { 0, 0, 0 }, { 0, 0, 1 }, 0.1f },
        { "muted and soloed plays", { 0, 0, 1 }, { 0, 0, 1 }, 0.1f },
        { "two soloed", { 1, 0, 0 }, { 1, 1, 0 }, 0.011f },
        { "unsoloed again", { 1, 0, 0 }, { 0, 0, 0 }, 0.11f },
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) {
            t[i]->GetMuteParameter()->SetCurrentValue(c.mute[i] ? 1.0f : 0.0f);
            t[i]->GetSoloParameter()->SetCurrentValue(c.solo[i] ? 1.0f : 0.0f);
        }
        // Mutes glide within a buffer; the next one plays at the new level.
        ASSERT_EQ(rig.Cycle(), noErr);
        ASSERT_EQ(rig.Cycle(), noErr);
        EXPECT_NEAR(rig.Channel(0)[10], c.expected * unit, 1e-6f) << c.what;
    }
    // Setting solo twice counts the track once.
    t[0]->GetSoloParameter()->SetCurrentValue(1.0f);
    t[0]->GetSoloParameter()->SetCurrentValue(1.0f);
    // The last row left no solo behind, so a count of 1 shows that the second write was recognised
    // as no change.
    EXPECT_EQ(rig.mixer.GetSoloTrackCount(), 1u);
    EXPECT_EQ(t[0]->GetSoloParameter()->GetCurrentValue(), 1.0f);
    // Destroying a soloed track forgets its solo.
    rig.mixer.DestroyTrack(t[0]);
    EXPECT_EQ(rig.mixer.GetSoloTrackCount(), 0u);
    // The bookkeeping counts no more solos than tracks and never below none.
    EXPECT_EQ(StatusOf([&] { rig.mixer.ForgetSoloTrack(t[1]); }), paramErr);
    EXPECT_EQ(StatusOf([&] { rig.mixer.RememberSoloTrack(t[1]); }), noErr);
    EXPECT_EQ(StatusOf([&] { rig.mixer.RememberSoloTrack(t[2]); }), noErr);
    // Two tracks are left and two solos are counted, so a third is refused and the count stays at
    // 2.
    EXPECT_EQ(StatusOf([&] { rig.mixer.RememberSoloTrack(t[2]); }), paramErr);
    EXPECT_EQ(rig.mixer.GetSoloTrackCount(), 2u);
    // The solos were counted directly, without touching the tracks' solo parameters, so neither
    // track regards itself as soloed and both go silent.
    ASSERT_EQ(rig.Cycle(), noErr);
    ASSERT_EQ(rig.Cycle(), noErr);
    EXPECT_NEAR(rig.Channel(0)[10], 0.0f, 1e-6f) << "a counted solo mutes tracks that are not soloed";
    EXPECT_EQ(StatusOf([&] { rig.mixer.ForgetSoloTrack(t[1]); }), noErr);
    EXPECT_EQ(StatusOf([&] { rig.mixer.ForgetSoloTrack(t[2]); }), noErr);
    EXPECT_EQ(rig.mixer.GetSoloTrackCount(), 0u);
}

TEST(MixerCore, TimedSoloAppliesOnTheRenderThreadAtItsBuffer)
{
    MixerRig rig;
    Source s[2] = { Constant(0.25f), Constant(0.5f) };
    KVTrack* t0 = rig.AddTrack(s[0], kKVTrackFeaturePanner);
    rig.AddTrack(s[1], kKVTrackFeaturePanner);
    rig.mixer.GetTransport()->Start();
    ASSERT_EQ(rig.Cycle(), noErr);
    ASSERT_EQ(rig.Cycle(), noErr);
    const Float32 both = rig.Channel(0)[0];
    // Two cycles have played 0 to 1023, so this time falls 76 frames into the next buffer. The
    // count must have changed by the end of that cycle, while the level is read one cycle later.
    t0->GetSoloParameter()->PostValueAtTime(1.0f, 1100.0);
    ASSERT_EQ(rig.Cycle(), noErr); // 1024..1535 holds it
    EXPECT_EQ(rig.mixer.GetSoloTrackCount(), 1u);
    ASSERT_EQ(rig.Cycle(), noErr);
    // The soloed track supplies 0.25 of the 0.75 that both gave together, through the same panner
    // gain, hence a third.
    EXPECT_NEAR(rig.Channel(0)[0], both / 3.0f, 1e-6f);
    // Still 1 after another buffer: the posted value is applied once, not again in later cycles.
    EXPECT_EQ(rig.mixer.GetSoloTrackCount(), 1u);
}

TEST(MixerCore, FeatureStagesAndRefusals)
{
    MixerRig rig;
    // 19 is 16 + 2 + 1, three of the five feature bits; the checks below show that they stand for
    // both insert chains and the panner, without level and muter.
    KVTrack* engine = rig.mixer.CreateTrack(19);
    EXPECT_NE(engine->GetPreFaderInserts(), nullptr);
    EXPECT_NE(engine->GetPostFaderInserts(), nullptr);
    EXPECT_NE(engine->GetPannerModule(), nullptr);
    EXPECT_EQ(engine->GetLevelModule(), nullptr);
    EXPECT_EQ(engine->GetMuterModule(), nullptr);
    EXPECT_EQ(StatusOf([&] { engine->RequireFeatures(kKVTrackFeatureLevel); }), paramErr);
    // 32 is the first bit above the feature mask of 31. The refusal must leave no half-made track
    // behind, which the count of 1 confirms.
    EXPECT_EQ(StatusOf([&] { rig.mixer.CreateTrack(32); }), paramErr);
    EXPECT_EQ(rig.mixer.CountTracks(), 1u);

    // Changing nothing is allowed; a channel change forced on a track without a panner is not.
    KVTrack* plain = rig.mixer.CreateTrack(0);
    // Zero means "keep the present value" for both the channel count and the rate, so the track
    // stays mono.
    plain->SetInputFormat(0, 0.0);
    EXPECT_EQ(plain->GetInputChannelCount(), 1u);
    KVOutputBus* bus = rig.mixer.CreateOutputBus(0, 2);
    // The mono track would have to become stereo to fit the bus, which it cannot do without a
    // panner.
    EXPECT_EQ(StatusOf([&] { rig.mixer.RouteTrackToOutputBus(plain, bus); }), paramErr);
    EXPECT_EQ(StatusOf([&] { rig.mixer.RouteTrackToOutputBus(engine, nullptr); }), paramErr);
}

TEST(MixerCore, OutputBussesAndTheJoiner)
{
    MixerRig rig(6);
    Source s[5] = { Constant(0.001f), Constant(0.01f), Constant(0.1f), Constant(1.0f), Constant(2.0f) };
    KVTrack* t[4];
    for (int i = 0; i < 3; ++i)
        t[i] = rig.AddTrack(s[i]);
    KVOutputBus* bus = rig.mixer.CreateOutputBus(2, 2);
    // The joiner feeds the sum of the busses into the mix through an input of its own, here the
    // first one after the three tracks.
    EXPECT_EQ(rig.mixer.GetOutputBusJoinerMixInput(), 3u);
    t[3] = rig.AddTrack(s[3]);
    EXPECT_EQ(MixerInputOf(rig.mixer, t[3]), 3u);
    // The new track took input 3, so the joiner had to move up to 4. It does not move back when
    // that track is destroyed.
    EXPECT_EQ(rig.mixer.GetOutputBusJoinerMixInput(), 4u);
    rig.mixer.DestroyTrack(t[3]);
    EXPECT_EQ(rig.mixer.GetOutputBusJoinerMixInput(), 4u);

    // Busses may not overlap, and must fit the mix.
    struct Refusal {
        UInt32 start, count;
    } refusals[] = { { 2, 1 }, { 3, 1 }, { 1, 2 }, { 0, 0 }, { 5, 2 }, { 0xFFFFFFFFu, 2 } };
    // The first three touch channel 2 or 3, which the bus holds; then come a bus without channels
    // and one ending at 7 of 6. In the last, start plus count wraps to 1 in 32 bits, so a test of
    // the sum alone would let it through.
    for (const Refusal& r : refusals)
        EXPECT_EQ(StatusOf([&] { rig.mixer.CreateOutputBus(r.start, r.count); }), paramErr)
            << r.start << "+" << r.count;
    EXPECT_EQ(rig.mixer.CountOutputBusses(), 1u);

    // A stereo track routed to the bus plays on channels 2 and 3 only, beside the mix of the others.
    KVTrack* routed = rig.AddTrack(s[4], kKVTrackFeaturePanner);
    rig.mixer.RouteTrackToOutputBus(routed, bus);
    EXPECT_EQ(rig.mixer.GetTrackOutputBusRouting(routed), bus);
    EXPECT_EQ(rig.mixer.GetTrackOutputBusRouting(t[0]), nullptr);
    EXPECT_EQ(rig.mixer.CountTracks(), 4u);
    // Main-list tracks are numbered first and bus tracks after them, so the routed track follows
    // the three others.
    EXPECT_EQ(rig.mixer.GetIndexedTrack(3), routed);
    rig.mixer.GetTransport()->Start();
    ASSERT_EQ(rig.Cycle(), noErr);
    // Stereo tracks without a panner fill channels 0 and 1 of the 5.1 mix.
    EXPECT_NEAR(rig.Channel(0)[5], 0.111f, 1e-6f);
    EXPECT_NEAR(rig.Channel(1)[5], 0.111f, 1e-6f);
    // Only a lower bound is checked, because the source's 2.0 passes through a panner whose gain
    // is not fixed here.
    EXPECT_GT(rig.Channel(2)[5], 0.5f);
    EXPECT_GT(rig.Channel(3)[5], 0.5f);

    // The mix cannot shrink below a bus, and nothing changes when it is refused.
    EXPECT_EQ(StatusOf([&] { rig.mixer.SetMixFormat(3, 0.0, false); }), paramErr);
    EXPECT_EQ(rig.mixer.GetMixChannelCount(), 6u);

    rig.mixer.DestroyOutputBus(bus);
    EXPECT_EQ(rig.mixer.CountOutputBusses(), 0u);
    EXPECT_EQ(rig.mixer.GetOutputBusJoiner(), nullptr);
    // The routed track went with its bus, taking the count from 4 to 3.
    EXPECT_EQ(rig.mixer.CountTracks(), 3u);
    // Only the mixer's own busses can be destroyed through it.
    MixerRig other(2);
    KVOutputBus* foreign = other.mixer.CreateOutputBus(0, 2);
    EXPECT_EQ(StatusOf([&] { rig.mixer.DestroyOutputBus(foreign); }), paramErr);
    ASSERT_EQ(rig.Cycle(), noErr);
    EXPECT_NEAR(rig.Channel(0)[5], 0.111f, 1e-6f);
    EXPECT_EQ(rig.Channel(2)[5], 0.0f);
}

TEST(MixerCore, MixFormatChangeRefitsTracks)
{
    MixerRig rig;
    Source a = Constant(0.5f);
    KVTrack* track = rig.AddTrack(a, kKVTrackFeaturePanner, 1);
    // Changing nothing changes nothing; force rebuilds with the current values.
    rig.mixer.SetMixFormat(0, 0.0, false);
    rig.mixer.SetMixFormat(0, 0.0, true);
    EXPECT_EQ(rig.mixer.GetMixFormat().mSampleRate, 44100.0);

    // From here on both the channel count and the rate differ from the track's input, so the track
    // needs its panner and a rate converter to fit.
    rig.mixer.SetMixFormat(6, 48000.0, false);
    EXPECT_EQ(rig.mixer.GetMixFormat().mSampleRate, 48000.0);
    EXPECT_EQ(track->GetScoperModule()->GetOutputFormat().mChannelsPerFrame, 6u);
    EXPECT_EQ(track->GetScoperModule()->GetOutputFormat().mSampleRate, 48000.0);
    EXPECT_EQ(rig.mixer.GetOutputModule()->GetInputFormat().mSampleRate, 48000.0);
    // The track's input stayed at 44100 Hz, so a converter now feeds it.
    EXPECT_NE(track->GetHeadSupplier(), track->GetInputSupplier());
    rig.mixer.GetTransport()->Start();
    ASSERT_EQ(rig.Cycle(), noErr);
    EXPECT_GT(rig.Channel(0)[400], 0.0f);
    EXPECT_GT(rig.Channel(1)[400], 0.0f);
    // One negative rate, one far too low, one far too high and infinity; each must be refused
    // before the 48000 Hz in force is touched.
    for (const Float64 rate : { -1.0, 0.001, 1e12, std::numeric_limits<Float64>::infinity() })
        EXPECT_EQ(StatusOf([&] { rig.mixer.SetMixFormat(0, rate, false); }), paramErr) << rate;
    EXPECT_EQ(rig.mixer.GetMixFormat().mSampleRate, 48000.0);
}

TEST(MixerCore, MixFormatChangeKeepsMuteAndSolo)
{
    MixerRig rig;
    // Different levels tell the outcomes apart: the soloed track alone gives 0.25, whereas losing
    // mute and solo in the rebuild would give 0.875, three and a half times as much.
    Source loud = Constant(0.5f), quiet = Constant(0.25f), other = Constant(0.125f);
    KVTrack* muted = rig.AddTrack(loud, kKVTrackFeaturePanner);
    KVTrack* soloed = rig.AddTrack(quiet, kKVTrackFeaturePanner);
    rig.AddTrack(other, kKVTrackFeaturePanner);
    muted->GetMuteParameter()->SetCurrentValue(1.0f);
    soloed->GetSoloParameter()->SetCurrentValue(1.0f);
    rig.mixer.GetTransport()->Start();
    ASSERT_EQ(rig.Cycle(), noErr);
    ASSERT_EQ(rig.Cycle(), noErr);
    const Float32 before = rig.Channel(0)[400];
    ASSERT_GT(before, 0.0f);
    rig.mixer.SetMixFormat(0, 48000.0, false);
    // The inputs stay at 44100 Hz and now run through converters, so a few buffers are played to
    // let the level settle, and the comparison allows 1e-3.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(rig.Cycle(), noErr);
    // Only the soloed track plays, at the level it had before the change.
    EXPECT_NEAR(rig.Channel(0)[400], before, 1e-3f);
}

TEST(MixerCore, SpeedAdjustmentScalesTheOutputRate)
{
    MixerRig rig;
    rig.mixer.SetSpeedAdjustment(0.5f);
    EXPECT_EQ(rig.mixer.GetSpeedAdjustment(), 0.5f);
    // 44100 * 0.5: the speed changes the rate the output is told, while the mix format keeps its
    // own.
    EXPECT_EQ(rig.mixer.GetSequenceTimeModule()->GetOutputFormat().mSampleRate, 22050.0);
    EXPECT_EQ(rig.mixer.GetOutputModule()->GetInputFormat().mSampleRate, 22050.0);
    rig.mixer.SetSpeedAdjustment(1.0f);
    EXPECT_EQ(rig.mixer.GetOutputModule()->GetInputFormat().mSampleRate, 44100.0);
    EXPECT_EQ(StatusOf([&] { rig.mixer.SetSpeedAdjustment(NAN); }), paramErr);

    // At half speed the sequence still advances by the frames pulled.
    Source a = Constant(0.5f);
    rig.AddTrack(a);
    rig.mixer.SetSpeedAdjustment(0.5f);
    rig.mixer.GetTransport()->Start();
    ASSERT_EQ(rig.Cycle(), noErr);
    // One cycle pulls 512 frames whatever the speed; the location counts those frames and not the
    // time they take to play.
    EXPECT_EQ(rig.mixer.GetTransport()->GetCurrentLocation(), 512.0);
    EXPECT_EQ(rig.Channel(0)[10], 0.5f);
}

TEST(MixerCore, OutputDeviceAndQualityRefusals)
{
    MixerRig rig;
    KVModule* before = rig.mixer.GetOutputModule();
    EXPECT_EQ(StatusOf([&] { rig.mixer.SetOutputDevice(kAudioUnitSubType_HALOutput, kAudioDeviceUnknown); }), paramErr);
    // A unit that cannot be had gives another status than a missing device. Both refusals must
    // leave the old output module in place, which is checked by its pointer.
    EXPECT_EQ(StatusOf([&] { rig.mixer.SetOutputDevice(FourCharCode("none"), 1); }), -2003);
    EXPECT_EQ(rig.mixer.GetOutputModule(), before);
    EXPECT_EQ(StatusOf([&] { rig.mixer.GetOutputDevice(nullptr); }), paramErr);
    AudioDeviceID device = kAudioDeviceUnknown;
    rig.mixer.GetOutputDevice(&device);
    EXPECT_NE(device, kAudioDeviceUnknown);

    // The qualities accepted here are 0 and 2, with 3 refused; the refusal must leave the old
    // value standing.
    EXPECT_EQ(StatusOf([&] { rig.mixer.SetSampleRateConverter(3); }), paramErr);
    EXPECT_EQ(rig.mixer.GetSampleRateConverter(), 0u);
    rig.mixer.SetSampleRateConverter(2);
    EXPECT_EQ(rig.mixer.GetSampleRateConverter(), 2u);
    EXPECT_EQ(KVMixer::SampleRateConverterQualityToAlgorithm(0), FourCharCode("csrc"));
    EXPECT_EQ(KVMixer::SampleRateConverterQualityToAlgorithm(1), FourCharCode("poly"));
}

TEST(MixerCore, SteadyRenderAllocatesNothing)
{
    MixerRig rig;
    Source s[3] = { Constant(0.1f), Constant(0.2f), Constant(0.3f) };
    // A moving signal on the 48000 Hz track gives its rate converter real work during the counted
    // renders.
    s[2].signal = [](Float64 frame, UInt32) { return Float32(std::sin(frame * 0.01)); };
    KVTrack* t0 = rig.AddTrack(s[0], 19);
    KVTrack* t1 = rig.AddTrack(s[1], kKVTrackFeaturePanner | kKVTrackFeatureLevel | kKVTrackFeatureMuter);
    rig.AddTrack(s[2], kKVTrackFeaturePanner, 2, 48000.0);
    rig.mixer.GetTransport()->Start();
    // Uncounted warm-up: four cycles take the sequence to 2048, so the eight counted ones cover
    // 2048 to 6143, and each time posted below lies in that range.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(rig.Cycle(), noErr);
    // Timed values, fades and a solo crossing zero all fall inside the counted renders.
    t0->GetSoloParameter()->PostValueAtTime(1.0f, 2500.0);
    t0->GetSoloParameter()->PostValueAtTime(0.0f, 3500.0);
    t1->GetMuteParameter()->PostValueAtTime(1.0f, 3000.0);
    t1->ScheduleFadeIn(2600.0, 700, kKVFadePlus3dB);
    t0->ScheduleFadeOut(4000.0, 300, kKVFadeLinear);
    t0->ScheduleDisable(4400.0);
    // Reset after the posting, so that whatever those calls allocate on this side is not counted
    // against the render.
    testsupport::resetRealtimeCounts();
    {
        testsupport::RealtimeThreadScope realtime;
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(rig.Cycle(), noErr);
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
    // The solo posted for 2500 was taken back at 3500, whereas the mute posted for 3000 has no
    // counterpart and must still hold.
    EXPECT_EQ(rig.mixer.GetSoloTrackCount(), 0u);
    EXPECT_TRUE(t1->IsMuted());
}
