/*
 * Links one mixer's output into tracks of another and checks what passes over that link: samples,
 * channel ranges, resets, tail time, quality, sample rate and the end of the slave. The fixture
 * pairs a stereo master with a four-channel slave whose source encodes channel and frame in its
 * samples. Tests attach a range of slave channels to a master track, start the master's transport
 * where they need sound, run a cycle, and compare the master's output or the source's request log.
 * Others pull the slave's puller directly or ask the mixers for properties.
 */
#include <memory>

#include <gtest/gtest.h>

#include "Audio/AudioUnitCalls.h"
#include "AudioUnitBase/AUEffectBase.h"
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/SlavedMixerAudioSupplier.h"
#include "Mixer/Model/SlavedMixerPuller.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Tests/MixerCoreRig.h"
#include "Mixer/Tests/QuarterSecondTail.h"
#include "Mixer/Units/BuiltInUnits.h"
#include "TestSupport/AllocationCounter.h"

using namespace mixercore;

namespace {

// Slave channel c of frame n carries c + n / 100000, so a master output shows which slave channels and
// which slave frame it holds.
Source ChannelRamp()
{
    Source source;
    // The channel stays readable in the integer part while the frame is below 100000: channel 3 at
    // frame 100 gives 3.001.
    source.signal = [](Float64 frame, UInt32 channel) { return Float32(channel + frame * 1e-5); };
    return source;
}

constexpr ComponentDescription kTailUnit { kAudioUnitType_Effect, FourCharCode("tTal"), FourCharCode("slTs"), 0, 0 };

// A 4-channel slave with one 4-channel track, feeding a stereo master.
struct SlaveAndMaster : ::testing::Test {
    SlaveAndMaster()
        : slave(std::make_unique<MixerRig>(4))
    {
        // The track keeps using this source object, so tests can read its request log afterwards.
        // It is declared before the slave and therefore outlives it.
        slave->AddTrack(slaveSource, 0, 4);
    }

    // Attaches the slave channels from start on to a new master track and enables it at once;
    // count 0 takes the channels up to the last one.
    KVTrack* MasterTrack(UInt32 start, UInt32 count)
    {
        KVTrack* track = master.mixer.CreateTrack(0);
        slave->mixer.AttachOutputToTrack(track, start, count);
        track->SetEnabledImmediate(true);
        return track;
    }

    // Reads the slave's position from its sequence time unit, which shows how far the slave itself
    // has rendered, apart from the master's time.
    Float64 SlaveFrame() const
    {
        Float64 frame = 0.0;
        UInt32 size = sizeof(frame);
        ::AudioUnitGetProperty(slave->mixer.GetSequenceTimeModule()->GetUnit(), kAudioUnitProperty_StartFrame,
            kAudioUnitScope_Input, 0, &frame, &size);
        return frame;
    }

    MixerRig master;
    Source slaveSource = ChannelRamp();
    std::unique_ptr<MixerRig> slave;
};

} // namespace

// Both tracks play into the same stereo mix, so master channel c is the sum of slave channels c
// and c + 2. For slave frame 100, channel 1 holds 1.001 + 3.001 = 4.002.
TEST_F(SlaveAndMaster, TwoTracksReadTheirRangesOfOneRenderPerBuffer)
{
    KVTrack* low = MasterTrack(0, 2);
    KVTrack* high = MasterTrack(2, 2);
    EXPECT_EQ(low->GetInputChannelCount(), 2u);
    EXPECT_EQ(KVMixer::GetSlaveMixerOfTrack(high), &slave->mixer);
    master.mixer.GetTransport()->Start();
    for (int cycle = 0; cycle < 3; ++cycle) {
        // The count before the cycle is also the log index of the request that the cycle adds.
        const std::size_t before = slaveSource.requestCount;
        ASSERT_EQ(master.Cycle(), noErr);
        // If each track rendered the slave for itself, the count would grow by two and the tracks
        // would hold different slave frames.
        ASSERT_EQ(slaveSource.requestCount, before + 1) << "the slave renders once per buffer";
        const Float64 frame = slaveSource.requests[before].first;
        for (UInt32 i : { 0u, 100u, 511u })
            for (UInt32 c = 0; c < 2; ++c)
                EXPECT_NEAR(
                    master.Channel(c)[i], slaveSource.signal(frame + i, c) + slaveSource.signal(frame + i, c + 2), 1e-5)
                    << "cycle " << cycle << " frame " << i << " channel " << c;
    }
}

TEST_F(SlaveAndMaster, ChannelRangesAreCheckedWhenAttached)
{
    MixerRig stereoSlave;
    struct Case {
        MixerRig* slave;
        UInt32 start, count;
        OSStatus status;
        UInt32 channels;
    };
    // On four channels, start 1 with count 0 leaves 3 channels. The last case adds up to 1 in 32
    // bits, so checking only start + count against the channel count would let it through.
    const Case cases[] = {
        { &stereoSlave, 1, 0, paramErr, 0 }, // count 0 needs the start below the last channel
        { &stereoSlave, 0, 0, noErr, 2 }, // every channel from the start on
        { &stereoSlave, 1, 1, noErr, 1 }, { &stereoSlave, 1, 2, paramErr, 0 }, { slave.get(), 1, 0, noErr, 3 },
        { slave.get(), 0xFFFFFFFFu, 2, paramErr, 0 }, // a range that wraps around is still out of range
    };
    for (const Case& c : cases) {
        KVTrack* track = master.mixer.CreateTrack(0);
        EXPECT_EQ(StatusOf([&] { c.slave->mixer.AttachOutputToTrack(track, c.start, c.count); }), c.status)
            << c.start << "+" << c.count;
        if (c.status == noErr) {
            EXPECT_EQ(track->GetInputChannelCount(), c.channels);
        }
        master.mixer.DestroyTrack(track);
    }
}

TEST_F(SlaveAndMaster, InterfaceRefusesTheSameMixerAndRangesBeyondTheSlave)
{
    KVMixer* masterMixer = &master.mixer;
    KVMixer* slaveMixer = &slave->mixer;
    struct Case {
        KVMixer* slave;
        UInt32 start, count;
        OSStatus status;
    };
    // A mixer cannot be its own slave, and 3 + 2 reaches past the slave's four channels.
    const Case cases[] = {
        { masterMixer, 0, 2, paramErr },
        { slaveMixer, 3, 2, paramErr },
        { slaveMixer, 3, 0, paramErr }, // start on the last channel with count 0: refused by the slave
        { slaveMixer, 2, 2, noErr },
    };
    for (const Case& c : cases) {
        KVTrack* track = nullptr;
        EXPECT_EQ(KVMixerCreateSlaveTrack(masterMixer, c.slave, c.start, c.count, false, 0, &track), c.status);
        // Expecting exactly one track after a success relies on the loop destroying the track of
        // every earlier success.
        EXPECT_EQ(master.mixer.CountTracks(), c.status == noErr ? 1u : 0u) << "a refused call leaves no track";
        if (track) {
            EXPECT_TRUE(track->IsEnabled());
            EXPECT_EQ(KVMixer::GetSlaveMixerOfTrack(track), slaveMixer);
            master.mixer.DestroyTrack(track);
        }
    }
}

// The puller keeps the buffer of the last render and hands it out again for the same time, so
// several master tracks can read it. A reset has to drop that buffer as well as rewind the slave.
TEST_F(SlaveAndMaster, MasterResetRendersTheSlaveAgainAtTheSameTime)
{
    MasterTrack(0, 2);
    KVMixer::SlavedMixerPuller* puller = slave->mixer.GetSlavedMixerPuller();
    ASSERT_NE(puller, nullptr);
    AudioBufferList* list = nullptr;
    bool silence = false;
    testsupport::RealtimeThreadScope realtime;
    ASSERT_TRUE(puller->Supply(0.0, 256, list, silence));
    ASSERT_TRUE(puller->Supply(0.0, 256, list, silence));
    EXPECT_EQ(slaveSource.requestCount, 1u);
    // The puller supplies the slave's whole mix, although the attached track reads two channels of
    // it.
    EXPECT_EQ(list->mNumberBuffers, 4u);
    // Two calls moved the slave by one buffer of 256 frames, not by 512.
    EXPECT_EQ(SlaveFrame(), 256.0);

    master.mixer.Reset();
    EXPECT_EQ(SlaveFrame(), 0.0) << "the master's reset reaches the slave";
    // Same time and size as before the reset: if the old buffer were still held, the request count
    // would stay at 1.
    ASSERT_TRUE(puller->Supply(0.0, 256, list, silence));
    EXPECT_EQ(slaveSource.requestCount, 2u);
}

TEST_F(SlaveAndMaster, SlaveTailCountsForTheMasterTrackThatReadsIt)
{
    // A function's static is initialized once, so repeating the test in one process does not
    // register the unit again.
    static const bool registered = [] {
        ComponentEntryPoint<QuarterSecondTail>::Register(
            kTailUnit.componentType, kTailUnit.componentSubType, kTailUnit.componentManufacturer, "Tail");
        return true;
    }();
    ASSERT_TRUE(registered);
    KVTrack* track = MasterTrack(0, 2);
    auto* tail = new KVModule();
    tail->Initialize(kTailUnit);
    slave->mixer.GetPostLevelInserts()->AddModule(tail);
    // The track property is in seconds, the mixer's tail in frames: 0.25 × 44100 = 11025.
    EXPECT_EQ(master.mixer.CalculateTimeBasedPropertyForTrack(kAudioUnitProperty_TailTime, track), 0.25);
    EXPECT_EQ(master.mixer.CalculateTailTime(), 11025.0);
    EXPECT_EQ(master.mixer.CalculateLatency(), 0.0);
}

TEST_F(SlaveAndMaster, QualityReachesTheSlave)
{
    MasterTrack(0, 2);
    master.mixer.SetSampleRateConverter(2);
    EXPECT_EQ(slave->mixer.GetSampleRateConverter(), 2u);
}

TEST_F(SlaveAndMaster, SlaveAtAnotherRateIsConvertedForTheMaster)
{
    // The rate is set before attaching, so the track takes up 22050 as its input rate while the
    // master mixes at 44100.
    slave->mixer.SetMixFormat(0, 22050.0, false);
    KVTrack* track = MasterTrack(0, 2);
    EXPECT_EQ(track->GetInputSampleRate(), 22050.0);
    EXPECT_NE(track->GetHeadSupplier(), track->GetInputSupplier()) << "a rate converter is put in front";
    // The slave is still found although the track's head supplier is now the converter.
    EXPECT_EQ(KVMixer::GetSlaveMixerOfTrack(track), &slave->mixer);
    master.mixer.GetTransport()->Start();
    EXPECT_EQ(master.Cycle(), noErr);
}

// The master already reads the slave here. Feeding the master back into the slave would make each
// mixer wait for the other's output within one render.
TEST_F(SlaveAndMaster, MixersThatWouldFeedThemselvesAreRefused)
{
    MasterTrack(0, 2);
    KVTrack* back = slave->mixer.CreateTrack(0);
    EXPECT_EQ(StatusOf([&] { master.mixer.AttachOutputToTrack(back, 0, 2); }), paramErr);
    EXPECT_EQ(KVMixer::GetSlaveMixerOfTrack(back), nullptr);
}

TEST_F(SlaveAndMaster, TracksOfAGoneSlaveReadSilence)
{
    KVTrack* track = MasterTrack(0, 2);
    // The slave goes while the master's track is still attached to it; from here on the track must
    // not reach into the destroyed mixer, whether it renders, resets or adds up its tail.
    slave.reset();
    EXPECT_EQ(KVMixer::GetSlaveMixerOfTrack(track), nullptr);
    master.mixer.GetTransport()->Start();
    ASSERT_EQ(master.Cycle(), noErr);
    EXPECT_EQ(master.Channel(0)[10], 0.0f);
    master.mixer.Reset();
    EXPECT_EQ(master.mixer.CalculateTailTime(), 0.0);
}

TEST_F(SlaveAndMaster, SteadyRenderWithASlaveAllocatesNothing)
{
    MasterTrack(0, 2);
    MasterTrack(2, 2);
    master.mixer.GetTransport()->Start();
    // The first cycle may still allocate; counting starts after it.
    ASSERT_EQ(master.Cycle(), noErr);
    testsupport::resetRealtimeCounts();
    {
        // The scope closes before the counts are read, so the test macros' own allocations stay
        // out of them.
        testsupport::RealtimeThreadScope realtime;
        for (int i = 0; i < 8; ++i)
            master.Cycle();
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
}
