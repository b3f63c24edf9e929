// What the sync engine does with what it receives: following an outside
// clock from one source, measuring and correcting its tempo, and chasing
// time code (start, drift, loss and the pause before a new chase).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Document/LoopModel.h"
#include "MIDI/MIDIServices.h"
#include "Middleman/Tests/SyncTestRig.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/ThreadScopes.h"

namespace {

using namespace synctest;
using Told = std::vector<std::string>;

// The rig receiving clock and time code for a song of `beats` beats at 120 BPM.
class Receiving : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.setting(LoopClockReceiveEnable, 1);
        rig.setting(LoopMTCReceiveEnable, 1);
        rig.setting(LoopMTCFrameRate, 25);
        song = makeSong(64);
        song->setIncomingSyncEnabled(true);
        rig.host->song = song;
        sync = &rig.start();
    }
    // Clocks from a source at a tempo, each arriving on time.
    void clocks(MIDIUniqueID source, int count, double bpm)
    {
        const std::uint64_t start = rig.now();
        for (int i = 1; i <= count; ++i) {
            const auto at = start + std::uint64_t(std::llround(i * 60e9 / (24 * bpm)));
            rig.play(source, { 0xF8 }, at - rig.now());
        }
    }
    // The eight quarter frames of a time code, then piece 0 of the next sequence, 10 ms apart.
    void quarterFrames(std::vector<std::uint8_t> pieces)
    {
        for (std::uint8_t piece : pieces)
            rig.play(rig.sourceA, { 0xF1, piece }, 10 * kMillisecond);
    }

    // What the tests hand the engine directly (a complete time code, its sends) comes on the sequencer
    // thread, for which the test's thread stands in.
    testsupport::SequencerThreadScope sequencerThread;
    SyncRig rig;
    Ref<LoopModel> song;
    CSync* sync = nullptr;
};

TEST_F(Receiving, ClockFromTheSourceThatStartedIsFollowedAndOtherSourcesAreIgnored)
{
    rig.play(rig.sourceA, { 0xFA });
    EXPECT_EQ(rig.host->told, Told { "playhead 0" });
    EXPECT_TRUE(sync->externalStart());
    rig.play(rig.sourceA, { 0xF8 }, 20 * kMillisecond);
    EXPECT_TRUE(sync->syncedToClock());
    EXPECT_EQ(rig.host->told, (Told { "playhead 0", "start" }));
    rig.host->playing = true; // the host started the transport

    clocks(rig.sourceA, 5, 120);
    EXPECT_EQ(sync->receivedClocks(), 5u);
    clocks(rig.sourceB, 5, 120);
    rig.play(rig.sourceB, { 0xF2, 0x10, 0x00 });
    rig.play(rig.sourceB, { 0xFA });
    rig.play(rig.sourceB, { 0xFC });
    EXPECT_EQ(sync->receivedClocks(), 5u);
    EXPECT_EQ(rig.host->told.size(), 2u) << "a second source neither moves nor stops the transport";

    rig.play(rig.sourceA, { 0xFC });
    EXPECT_EQ(rig.host->told, (Told { "playhead 0", "start", "stop", "playhead 0.25" }));
}

TEST_F(Receiving, ASongPositionIsWrappedIntoTheWholePatternLoop)
{
    song->setLoopTransport(true);
    rig.host->song = makeSong(32);
    rig.host->song->setLoopTransport(true);
    rig.host->song->setIncomingSyncEnabled(true);
    // 0x10 + 0x01 * 128 = 144 sixteenths: 864 clocks, 36 beats; 4 beats into the second pass.
    rig.play(rig.sourceA, { 0xF2, 0x10, 0x01 });
    EXPECT_EQ(rig.host->told, Told { "playhead 4" });
    EXPECT_EQ(sync->receivedClocks(), 96u);
    // Cut short, it is not a song position.
    rig.play(rig.sourceA, { 0xF2, 0x10 });
    EXPECT_EQ(rig.host->told.size(), 1u);
}

TEST_F(Receiving, TheTempoOfAClockIsMeasuredEveryFortyEightClocksWhileStopped)
{
    clocks(rig.sourceA, 64, 120);
    EXPECT_NEAR(sync->getTempo(), 120.0, 1e-6);
    clocks(rig.sourceA, 48, 250); // used, but not kept as the last good tempo
    EXPECT_NEAR(sync->getTempo(), 250.0, 1e-6);
    clocks(rig.sourceA, 48, 350); // implausible: the last good tempo instead
    EXPECT_NEAR(sync->getTempo(), 120.0, 1e-6);
    clocks(rig.sourceA, 48, 133);
    EXPECT_NEAR(sync->getTempo(), 133.0, 1e-6);
}

TEST(SyncFollowing, WhileSyncedTheTempoIsPulledTowardsTheClockUntilTheGapClosesAndAFarGapIsJumped)
{
    struct Case {
        double gap; // beats the engine is behind the clock
        double tempo; // from the engine's place
        bool jumped = false; // the song's place moves by the gap instead
        bool rendered = true; // false: the engine has not rendered since it started, and has no time yet
    };
    const double quarter = std::pow(15 * 0.25, 3);
    for (const Case& c : { Case { 0.25, 120 + quarter }, Case { -0.25, 120 - quarter }, Case { 0.05, 126 },
             Case { -0.11, 106.8 }, Case { 0.6, 300 }, Case { -0.5, 20 }, Case { 0.0, 120 }, Case { 2.0, 120, true },
             Case { -0.9, 120, true }, Case { 1.0, 120, false, false } }) {
        SCOPED_TRACE("gap " + std::to_string(c.gap));
        testsupport::SequencerThreadScope sequencerThread;
        SyncRig rig;
        rig.setting(LoopClockReceiveEnable, 1);
        rig.host->song = makeSong(64);
        rig.host->song->setIncomingSyncEnabled(true);
        CSync& sync = rig.start();
        rig.play(rig.sourceA, { 0xFA });
        rig.play(rig.sourceA, { 0xF8 });
        rig.host->playing = true;
        sync.sendStart();
        const std::uint64_t start = rig.now();
        for (int i = 1; i <= 24; ++i) {
            rig.play(rig.sourceA, { 0xF8 }, start + std::uint64_t(std::llround(i * 60e9 / (24 * 120.0))) - rig.now());
            if (i == 12) {
                // The transport started, in step at half a beat.
                rig.host->at(0.5);
                rig.host->transportHostTime = rig.now();
                ASSERT_NEAR(sync.followClockFrom(0.5).tempo, 120, 1e-6);
            }
        }
        // The clock says 1 beat now.
        rig.host->at(1.0 - c.gap);
        rig.host->transportHostTime = c.rendered ? rig.now() : 0;
        const MidiSync::ClockTempo told = sync.followClockFrom(1.0 - c.gap);
        EXPECT_NEAR(told.tempo, c.tempo, 1e-3);
        EXPECT_NEAR(sync.getTempo(), c.tempo, 1e-3);
        if (told.until > 0) {
            // Played at the pull's tempo up to its end, the engine is where the clock is then.
            const double seconds = (told.until - (1.0 - c.gap)) * 60 / told.tempo;
            EXPECT_NEAR(1.0 + 120 * seconds / 60, told.until, 1e-6);
            EXPECT_NEAR(told.then, 120, 1e-6);
        }
        EXPECT_EQ(told.until > 0, c.gap != 0 && !c.jumped && c.rendered);
        sync.sendSyncTill(1.0 - c.gap);
        EXPECT_NEAR(rig.host->loopOffset, c.jumped ? -c.gap : 0.0, 1e-9) << "the song's place jumped by the gap";
    }
}

TEST_F(Receiving, ACompleteQuarterFrameSequenceIsPostedTwoFramesOn)
{
    // 01:02:03:04 at 25 fps, then piece 0 of the next sequence.
    quarterFrames({ 0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72, 0x06 });
    ASSERT_EQ(rig.host->mtcPosts.size(), 1u);
    EXPECT_EQ(rig.host->mtcPosts[0].first, rig.now());
    EXPECT_NEAR(rig.host->mtcPosts[0].second, (3723 * 25 + 6) / 25.0, 1e-9);

    // A sequence with a piece lost, and one with a frame its rate does not have, are not posted.
    quarterFrames({ 0x10, 0x23, 0x42, 0x50, 0x61, 0x72, 0x0F });
    quarterFrames({ 0x11, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72, 0x00 }); // frame 31
    EXPECT_EQ(rig.host->mtcPosts.size(), 1u);
}

TEST_F(Receiving, AFullFrameLocatesWhileStoppedAndIsIgnoredWhilePlaying)
{
    rig.host->song = makeSong(32);
    rig.host->song->setLoopTransport(true);
    // 00:00:20:00 at 25 fps: 20 s, 40 beats, 8 beats into the 32-beat loop's second pass.
    const Bytes fullFrame { 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0x00, 0x14, 0x00, 0xF7 };
    rig.host->playing = true;
    rig.play(rig.sourceA, fullFrame);
    EXPECT_TRUE(rig.host->told.empty());
    rig.host->playing = false;
    // Malformed ones: too long, another sub-ID, unterminated.
    Bytes longer = fullFrame;
    longer.insert(longer.end() - 1, 0x00);
    Bytes otherID = fullFrame;
    otherID[4] = 0x02;
    for (const Bytes& bad : { longer, otherID, Bytes(fullFrame.begin(), fullFrame.end() - 1) })
        rig.play(rig.sourceA, bad);
    EXPECT_TRUE(rig.host->told.empty());

    rig.play(rig.sourceA, fullFrame);
    EXPECT_EQ(rig.host->told, Told { "playhead 8" });
    // The next piece 0 posts the full frame's time itself, not two frames on.
    rig.play(rig.sourceA, { 0xF1, 0x00 });
    ASSERT_EQ(rig.host->mtcPosts.size(), 1u);
    EXPECT_NEAR(rig.host->mtcPosts[0].second, 20.0, 1e-9);
}

TEST_F(Receiving, ATimeCodeBeforeTheOffsetIsIgnored)
{
    rig.setting(LoopMTCOffset, std::string("01:00:00:00"));
    sync->syncChanged();
    rig.play(rig.sourceA, { 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0x00, 0x01, 0x00, 0xF7 });
    EXPECT_TRUE(rig.host->told.empty());
    sync->quarterFrameSequenceComplete(rig.now(), 1.0 - 3600.0);
    EXPECT_TRUE(rig.host->told.empty());
    EXPECT_EQ(sync->chaseState(), 0);
}

TEST_F(Receiving, ChasingTimeCodeStartsFollowsDriftAndStopsWhenItIsLost)
{
    // A complete time code while stopped arms the engine 66 ms ahead, at the position the code will have then.
    const std::uint64_t now = rig.now();
    sync->quarterFrameSequenceComplete(now, 10.0);
    EXPECT_EQ(rig.host->armedAt, now + 66 * kMillisecond);
    EXPECT_EQ(rig.host->told, (Told { "playhead 20.132", "start" }));
    EXPECT_EQ(sync->chaseState(), 2);
    sync->quarterFrameSequenceComplete(now, 10.0); // until the host's start has run, nothing more
    EXPECT_EQ(rig.host->told.size(), 2u);

    rig.host->playing = true;
    rig.host->at(20.132);
    sync->sendStart();
    EXPECT_FALSE(sync->externalStart());

    // The engine 0.2 s ahead of the code: the sequencer's timeline moves back by 0.4 beats.
    rig.host->transportHostTime = rig.now();
    rig.host->engineSeconds = 10.2;
    sync->quarterFrameSequenceComplete(rig.now(), 10.0);
    EXPECT_NEAR(rig.host->loopOffset, 0.4, 1e-9);
    EXPECT_NEAR(sync->chaseOffsetSeconds(), -0.2, 1e-9);
    EXPECT_EQ(rig.host->videoResyncs, 1);
    EXPECT_EQ(rig.host->playbackFlagResets, 1);
    // Within 50 ms it is left alone.
    rig.host->engineSeconds = 10.04;
    sync->quarterFrameSequenceComplete(rig.now(), 10.0 - 0.2 + 0.0);
    EXPECT_EQ(rig.host->videoResyncs, 1);

    // Time code silent for more than 250 ms at a sending tick: lost, and the transport stops.
    rig.play(rig.sourceA, { 0xF1, 0x00 });
    rig.loopback->advanceBy(240 * kMillisecond);
    sync->sendSyncTill(rig.host->engineBeats);
    EXPECT_EQ(sync->chaseState(), 2);
    rig.loopback->advanceBy(20 * kMillisecond);
    sync->sendSyncTill(rig.host->engineBeats);
    EXPECT_EQ(sync->chaseState(), 0);
    EXPECT_EQ(rig.host->told.back(), "stop");
}

TEST_F(Receiving, AfterAHostStopANewChaseWaitsForTheTimeCodeToPause)
{
    sync->quarterFrameSequenceComplete(rig.now(), 10.0);
    rig.host->playing = true;
    sync->sendStart();
    rig.play(rig.sourceA, { 0xF1, 0x00 });
    rig.host->playing = false;
    sync->sendStop();
    EXPECT_EQ(sync->chaseState(), 1);

    rig.play(rig.sourceA, { 0xF1, 0x10 }, 400 * kMillisecond);
    EXPECT_EQ(sync->chaseState(), 1) << "the code kept running";
    sync->quarterFrameSequenceComplete(rig.now(), 11.0);
    EXPECT_EQ(rig.host->told.size(), 2u) << "no new chase";
    rig.play(rig.sourceA, { 0xF1, 0x20 }, 501 * kMillisecond);
    EXPECT_EQ(sync->chaseState(), 0);
    sync->quarterFrameSequenceComplete(rig.now(), 11.0);
    EXPECT_EQ(sync->chaseState(), 2);
}

TEST_F(Receiving, SwitchingIncomingSyncOffWhileFollowingAClockStopsTheTransport)
{
    rig.play(rig.sourceA, { 0xFA });
    rig.play(rig.sourceA, { 0xF8 });
    ASSERT_TRUE(sync->isActive());
    song->setIncomingSyncEnabled(false);
    sync->setEnabled(false);
    EXPECT_EQ(rig.host->told.back(), "stop");
    // Switched off, nothing received counts.
    rig.play(rig.sourceA, { 0xF2, 0x10, 0x00 });
    EXPECT_EQ(rig.host->told.back(), "stop");

    EXPECT_FALSE(sync->isActive()) << "nothing is followed any more";

    // Clock receiving switched off in the settings stops it too.
    sync->setEnabled(true);
    rig.play(rig.sourceA, { 0xFA });
    rig.play(rig.sourceA, { 0xF8 });
    ASSERT_TRUE(sync->isActive());
    rig.setting(LoopClockReceiveEnable, 0);
    const std::size_t before = rig.host->told.size();
    sync->syncChanged();
    EXPECT_EQ(rig.host->told.size(), before + 1);
    EXPECT_EQ(rig.host->told.back(), "stop");
}

// Following source A, started and clocked at 120 BPM, its transport running.
class Following : public Receiving {
protected:
    void SetUp() override
    {
        Receiving::SetUp();
        rig.play(rig.sourceA, { 0xFA });
        rig.play(rig.sourceA, { 0xF8 }, 20 * kMillisecond);
        // The host starts the transport, and the sequencer thread the sending.
        rig.host->playing = true;
        sync->sendStart();
        rig.host->told.clear();
    }
    // The host carries out a stop it was told, as the document and the sequencer thread do.
    void hostStops()
    {
        rig.host->playing = false;
        sync->sendStop();
    }
};

TEST_F(Following, AClockSilentForAFewBeatsAtItsSlowestTempoIsLetGoOnce)
{
    // Two beats each at 100, 140 and 120 BPM: the slowest whole beat was at 100.
    clocks(rig.sourceA, 48, 100);
    clocks(rig.sourceA, 48, 140);
    clocks(rig.sourceA, 48, 120);
    EXPECT_NEAR(double(sync->clockLostAfter()), 3 * 0.6e9, 1e6);

    // Three beats at 120 would be 1.5 s: the clock that ran at 100 is still followed then, at each tick.
    rig.loopback->advanceBy(1700 * kMillisecond);
    sync->sendSyncTill(6.0);
    EXPECT_TRUE(sync->syncedToClock());
    EXPECT_TRUE(rig.host->told.empty());
    rig.loopback->advanceBy(150 * kMillisecond);
    sync->sendSyncTill(6.0);
    EXPECT_FALSE(sync->syncedToClock());
    EXPECT_FALSE(sync->isActive());
    EXPECT_EQ(rig.host->told, (Told { "stop", "playhead 6", "lost" })) << "stopped where the clock was, and said once";
    sync->sendSyncTill(6.0);
    rig.play(rig.sourceA, { 0xFC });
    EXPECT_EQ(rig.host->told.size(), 3u);

    // Before the host has stopped, the next program's Start is taken.
    rig.play(rig.sourceB, { 0xFA });
    rig.play(rig.sourceB, { 0xF8 }, 20 * kMillisecond);
    EXPECT_EQ(rig.host->told, (Told { "stop", "playhead 6", "lost", "playhead 0", "start" }));
    EXPECT_TRUE(sync->syncedToClock());
}

TEST_F(Following, AClockFollowedAfreshPlaysAtItsOwnTempoAndIsJudgedSilentByIt)
{
    // A slow program, stopped: the song's tempo and slowest beat were its own 30 BPM.
    clocks(rig.sourceA, 48, 30);
    ASSERT_EQ(sync->followClockFrom(2.0).tempo, 30.0);
    rig.play(rig.sourceA, { 0xFC });
    hostStops();
    // A fast one starts: from its first clocks the song plays at its tempo, not the one left from before.
    rig.play(rig.sourceB, { 0xFA });
    rig.play(rig.sourceB, { 0xF8 }, 20 * kMillisecond);
    rig.host->playing = true;
    sync->sendStart();
    clocks(rig.sourceB, 2, 200);
    EXPECT_NEAR(sync->getTempo(), 200, 1e-6) << "the tempo the transport starts with";
    EXPECT_NEAR(sync->followClockFrom(0.1).tempo, 200, 1e-6);
    // Silent for three of its beats (0.9 s) it is let go, not after three beats at 30 BPM (6 s).
    clocks(rig.sourceB, 72, 200);
    rig.host->told.clear();
    rig.loopback->advanceBy(880 * kMillisecond);
    sync->sendSyncTill(3.0);
    EXPECT_TRUE(sync->syncedToClock());
    rig.loopback->advanceBy(40 * kMillisecond);
    sync->sendSyncTill(3.0);
    EXPECT_FALSE(sync->syncedToClock());
    EXPECT_EQ(rig.host->told, (Told { "stop", "playhead 3.08333", "lost" }));
}

TEST_F(Following, AClockThatPausesIsMeasuredAfreshTheSongJumpsBackToItAndALostOnesPlaceIsWrappedIntoTheLoop)
{
    rig.host->song = makeSong(8);
    rig.host->song->setLoopTransport(true);
    rig.host->song->setIncomingSyncEnabled(true);
    clocks(rig.sourceA, 24, 120);
    rig.host->at(1.0);
    rig.host->transportHostTime = rig.now();
    EXPECT_NEAR(sync->followClockFrom(1.0).tempo, 120, 1e-6);
    // The program stalls for half a second and goes on where its clock was; the song played on meanwhile.
    rig.loopback->advanceBy(500 * kMillisecond);
    clocks(rig.sourceA, 3, 120);
    rig.host->at(1.0 + 1.125);
    rig.host->transportHostTime = rig.now();
    const MidiSync::ClockTempo told = sync->followClockFrom(2.125);
    EXPECT_NEAR(told.tempo, 120, 1e-6) << "the clock's tempo, not the pause's";
    sync->sendSyncTill(2.125);
    EXPECT_NEAR(rig.host->loopOffset, 1.0, 1e-6) << "the song's place went back by the beat it had run ahead";

    // Lost at 38 beats and two clocks of the 8-beat loop: stopped at that place in its pass.
    for (int beat = 0; beat < 36; ++beat)
        clocks(rig.sourceA, 24, 120);
    clocks(rig.sourceA, 23, 120);
    ASSERT_EQ(sync->receivedClocks(), 38u * 24 + 2);
    rig.host->told.clear();
    rig.loopback->advanceBy(1600 * kMillisecond);
    sync->sendSyncTill(38.0);
    EXPECT_EQ(rig.host->told, (Told { "stop", "playhead 6.08333", "lost" }));
}

TEST_F(Following, AClockWhoseMessagesWaitForTheMIDIThreadIsNotTakenForSilent)
{
    clocks(rig.sourceA, 48, 120);
    const std::uint64_t last = rig.now();
    // The next beat's clocks came in on time, but the MIDI thread is held up and has not handed them on when
    // the tick comes 2 s after the last clock it did: longer than the three beats that let a clock go.
    rig.loopback->advanceBy(2000 * kMillisecond);
    for (int i = 1; i <= 24; ++i)
        rig.loopback->arriveUndelivered(
            rig.sourceA, { 0xF8 }, last + std::uint64_t(std::llround(i * 60e9 / (24 * 120))));
    EXPECT_TRUE(MIDIInputWaiting());
    sync->sendSyncTill(3.0);
    EXPECT_TRUE(sync->syncedToClock());
    EXPECT_TRUE(rig.host->told.empty());
    // Once they are handed on, the clock is followed on.
    rig.loopback->pump();
    EXPECT_FALSE(MIDIInputWaiting());
    sync->sendSyncTill(3.0);
    EXPECT_TRUE(sync->syncedToClock());
    EXPECT_TRUE(rig.host->told.empty());

    // A clock that then truly falls silent is let go at the next tick.
    rig.loopback->advanceBy(1600 * kMillisecond);
    sync->sendSyncTill(3.0);
    EXPECT_FALSE(sync->syncedToClock());
    EXPECT_EQ(rig.host->told, (Told { "stop", "playhead 3", "lost" }));
}

TEST_F(Following, ASilentClockIsLetGoWhenTheNextMessageArrivesBetweenTicks)
{
    clocks(rig.sourceA, 24, 120);
    rig.play(rig.sourceB, { 0xFA }, 1600 * kMillisecond);
    EXPECT_EQ(rig.host->told, (Told { "stop", "playhead 1", "lost", "playhead 0" }));
    rig.play(rig.sourceB, { 0xF8 }, 20 * kMillisecond);
    EXPECT_EQ(rig.host->told.back(), "start");
    // A source that only stopped sending for a while is not followed any more: another source drives now.
    clocks(rig.sourceA, 4, 120);
    rig.play(rig.sourceA, { 0xFC });
    EXPECT_TRUE(sync->syncedToClock());
}

TEST_F(Following, ASourceWhosePortGoesAwayIsLetGoAtOnceAndFollowedAgainWhenItReturns)
{
    clocks(rig.sourceA, 12, 120);
    rig.loopback->removeEndpoint(rig.sourceA);
    rig.loopback->notifySetupChanged();
    rig.loopback->pump();
    EXPECT_EQ(rig.host->told, (Told { "stop", "playhead 0.5", "lost" }));
    EXPECT_FALSE(sync->syncedToClock());
    hostStops();

    // The program comes back with a port of its own, continues at 90 BPM and stops.
    const MIDIUniqueID returned = rig.loopback->addSource("A", "Interface", 777);
    rig.loopback->notifySetupChanged();
    rig.loopback->pump();
    rig.play(returned, { 0xFB });
    rig.play(returned, { 0xF8 }, 28 * kMillisecond);
    EXPECT_EQ(rig.host->told.back(), "start");
    rig.host->playing = true;
    clocks(returned, 24, 90);
    EXPECT_EQ(sync->receivedClocks(), 12u + 24u);
    rig.play(returned, { 0xFC });
    EXPECT_EQ(rig.host->told.back(), "playhead 1.54167");
    EXPECT_EQ(std::count(rig.host->told.begin(), rig.host->told.end(), "lost"), 1);
}

TEST_F(Following, StopSongPositionAndContinueAreTakenInTheOrderTheyArriveBeforeTheHostHasStopped)
{
    clocks(rig.sourceA, 24, 120);
    // The host is slow: it still plays when all three and the next clock have come, in one packet or apart.
    for (const std::uint64_t apart : { std::uint64_t(0), kMillisecond }) {
        SCOPED_TRACE(apart ? "1 ms apart" : "in one packet");
        rig.host->told.clear();
        if (apart == 0) {
            rig.play(rig.sourceA, { 0xFC, 0xF2, 0x10, 0x00, 0xFB });
        } else {
            rig.play(rig.sourceA, { 0xFC });
            rig.play(rig.sourceA, { 0xF2, 0x10, 0x00 }, apart);
            rig.play(rig.sourceA, { 0xFB }, apart);
        }
        rig.play(rig.sourceA, { 0xF8 }, 20 * kMillisecond);
        EXPECT_EQ(rig.host->told[0], "stop");
        EXPECT_EQ(std::vector<std::string>(rig.host->told.begin() + 2, rig.host->told.end()),
            (Told { "playhead 4", "start" }));
        EXPECT_TRUE(sync->syncedToClock());
        clocks(rig.sourceA, 12, 120);
        EXPECT_EQ(sync->receivedClocks(), 96u + 12u) << "counted on from the new position";
    }
}

TEST_F(Following, ASongPositionOrAStrayStartFromTheFollowedSourceRelocatesAndKeepsFollowing)
{
    clocks(rig.sourceA, 24, 120);
    // Junk from the followed program with a song position inside it.
    rig.play(rig.sourceA, { 0x12, 0x99, 0xF2, 0x20, 0x00, 0x45, 0xF8 });
    EXPECT_EQ(rig.host->told, Told { "playhead 8" });
    // The document's locate restarts the running transport: not the user's stop.
    rig.host->performing = true;
    hostStops();
    rig.host->playing = true;
    sync->sendStart();
    rig.host->performing = false;
    EXPECT_TRUE(sync->syncedToClock());

    // A stray Start: back to 0, and the next clock is its first, but the transport is not started again.
    rig.play(rig.sourceA, { 0xFA });
    rig.play(rig.sourceA, { 0xF8 }, 20 * kMillisecond);
    EXPECT_EQ(rig.host->told, (Told { "playhead 8", "playhead 0" }));
    EXPECT_TRUE(sync->syncedToClock());
    clocks(rig.sourceA, 6, 120);
    EXPECT_EQ(sync->receivedClocks(), 6u);

    // The followed program's Stop still stops it; the user's stop ends following too.
    rig.play(rig.sourceA, { 0xFC });
    EXPECT_EQ(rig.host->told.back(), "playhead 0.291667");
    EXPECT_FALSE(sync->syncedToClock());
}

TEST_F(Following, TheUsersStopEndsFollowing)
{
    clocks(rig.sourceA, 6, 120);
    hostStops();
    EXPECT_FALSE(sync->syncedToClock());
    EXPECT_TRUE(rig.host->told.empty());
}

} // namespace
