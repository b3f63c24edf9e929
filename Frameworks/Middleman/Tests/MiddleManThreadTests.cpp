// The sequencer thread, its port messages and its timer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Middleman/MiddlemanMessagingPort.h"
#include "Middleman/MiddlemanReadAhead.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/MiddlemanTimer.h"
#include "Middleman/MidiControlSurface.h"
#include "Middleman/Tests/MiddlemanRig.h"
#include "Middleman/Tests/RecordingMidi.h"
#include "TestSupport/WaitUntil.h"

namespace middlemantest {
namespace {

using namespace std::chrono_literals;

// Works as a barrier: an empty task is posted behind the earlier messages and waited for. The
// tests read results straight after it, so what they posted before must have been handled on the
// sequencer thread once it returns.
void flush(MiddleMan& middleMan) { ASSERT_TRUE(middleMan.thread()->runLoop()->postAndWait({})); }

void waitForTicks(MiddlemanTimer& timer, std::uint64_t count)
{
    // The wait is bounded by a steady clock, so a timer that never ticks ends in a failed check
    // and not in a hang.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kPatience;
    while (timer.tickCount() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The count is read afresh here, which tells reaching it apart from running out of time.
    ASSERT_GE(timer.tickCount(), count);
}

TEST(MiddleManThread, CreationReturnsWithEverythingBuiltAndReleaseEndsBothThreadsAndClosesMidi)
{
    // The recorder has to stand before the MiddleMan is created, or the "open" made during
    // creation would be missed.
    RecordingMidi midi;
    // Declared outside the block so that this reference outlives the MiddleMan and can still be
    // asked whether its thread runs.
    loop::CIORequestThreadRef readThread;
    {
        Ref<MiddleMan> middleMan = MiddleMan::create();
        MiddlemanThread* thread = middleMan->thread();
        EXPECT_TRUE(thread->isRunning());
        EXPECT_NE(thread->port(), nullptr);
        EXPECT_NE(thread->sequencer(), nullptr);
        EXPECT_NE(thread->sync(), nullptr);
        EXPECT_NE(thread->controlSurface(), nullptr);
        EXPECT_TRUE(thread->timer()->isScheduled());
        EXPECT_EQ(thread->sequencer()->owner(), static_cast<SequencerOwner*>(middleMan.get()));
        readThread = middleMan->readAhead()->requestThread();
        ASSERT_TRUE(readThread);
        EXPECT_TRUE(readThread->isRunning());
        EXPECT_EQ(midi.calls(), (std::vector<std::string> { "open" }));
    }
    EXPECT_FALSE(readThread->isRunning());
    // "open" is listed again because calls() keeps what it has already returned, unlike take().
    // The comparison is ordered: the sync has to go before MIDI is closed.
    EXPECT_EQ(midi.calls(), (std::vector<std::string> { "open", "sync gone", "close" }));
}

TEST(MiddleManThread, ParameterOverridesReachTheirTargetsAndOthersAreDiscarded)
{
    MiddlemanRig rig;
    TestSong song(3, &rig.log);
    rig.bind(song);
    rig.engine().previewPlaying.store(true);
    // Drops what building and binding logged, so that the first case compares only its own calls.
    rig.take();

    struct Case {
        int parameter;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        { 0, { "set t1.vol 0.5" } },
        { 1, { "set t1.pan 0.5" } },
        { 2, { "set t1.mute 0.5" } },
        { 3, { "set t1.solo 0.5" } },
        { 4, { "set t1.bypass 0.5" } },
        { 5, {} },
        { 6, { "tempo 0.5 now" } },
        { 7, { "set master.gain 0.5" } },
        { 8, {} },
        { 9, { "set preview.mute 0.5" } },
        { 10, { "set preview.vol 0.5" } },
        { 11, {} },
        { -1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        // True means only that the message was posted: parameters 5, 8, 11 and -1 return it too,
        // though nothing reaches the engine. Row 1 shows up as t1 for parameters 0 to 4; the
        // tempo, master and preview calls name no row.
        EXPECT_TRUE(rig.middleMan->postOverrideForParameter(c.parameter, 1, 0.5f));
        flush(*rig.middleMan);
        EXPECT_EQ(rig.take(), c.calls);
    }
    // The preview tempo only while a preview plays alone.
    rig.engine().timelinePlaying.store(true);
    rig.middleMan->postOverrideForParameter(6, 0, 99.0f);
    flush(*rig.middleMan);
    EXPECT_TRUE(rig.take().empty());
    rig.engine().timelinePlaying.store(false);
    rig.engine().previewPlaying.store(false);
}

TEST(MiddleManThread, PatternStartStopAndTimeCodeMessages)
{
    RecordingMidi midi;
    MiddlemanRig rig;
    midi.take();

    // The fraction is cut off, not rounded: 2.9 selects pattern 2.
    rig.middleMan->postPatternChange(2.9f);
    flush(*rig.middleMan);
    EXPECT_EQ(rig.sequencer().currentPattern(), 2);
    rig.middleMan->postPatternChange(0.0f);

    // A stop while nothing plays sends no MIDI stop.
    rig.middleMan->postSequencerStop();
    rig.middleMan->postSequencerStart();
    flush(*rig.middleMan);
    EXPECT_TRUE(rig.sequencer().isPlaying());
    rig.middleMan->postSequencerStop();
    flush(*rig.middleMan);
    EXPECT_FALSE(rig.sequencer().isPlaying());

    // Kinds without a handler do nothing; time code arrives whole, in order.
    rig.middleMan->postControlSurfaceFullRefresh();
    rig.middleMan->postMIDI(1.0, 0x90, 60, 100);
    rig.middleMan->postMidiHostConnectionReply(1.0, 3);
    MiddlemanPortMessage unknown;
    unknown.kind = 12;
    EXPECT_TRUE(postMessage(unknown, rig.middleMan->thread()->port()));
    // A time code is 64 bits wide and travels in two fields, the row index as its upper half and
    // the parameter as its lower: 1 and 2 give 1 * 4294967296 + 2 = 4294967298.
    MiddlemanPortMessage raw;
    raw.kind = kMiddlemanTimeCodeMessage;
    raw.rowIndex = 1;
    raw.parameter = 2;
    raw.timestamp = 0.5;
    EXPECT_TRUE(postMessage(raw, rig.middleMan->thread()->port()));
    // All upper 32 bits are set over a small lower half, so a half that is cut short or swapped
    // would change the number.
    rig.middleMan->postMTCMessage(0xFFFFFFFF00000007ull, 2.0);
    flush(*rig.middleMan);

    std::vector<std::string> calls;
    // No song is bound here, so the timer was not switched off by bind() and the number of
    // syncTill calls depends on timing. Leaving them out lets the rest be compared exactly.
    for (const auto& record : midi.take())
        if (record.call != "syncTill")
            calls.push_back(record.call);
    EXPECT_EQ(calls,
        (std::vector<std::string> { "start", "stop", "mtc 4294967298 0.500000", "mtc 18446744069414584327 2.000000" }));
    // One start and one stop are expected to leave a single transport event, delivered only now,
    // as events() pumps the main thread.
    EXPECT_EQ(rig.events(), (std::vector<Event> { { kMiddlemanTransportChangedEvent, 0, 0 } }));
}

TEST(MiddleManThread, TicksStopWhileNonRealTimeAndAlwaysRunOnTheSequencerThread)
{
    RecordingMidi midi;
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 4.0);
    rig.bind(song);
    MiddlemanThread& thread = *rig.middleMan->thread();
    MiddlemanTimer& timer = *thread.timer();
    EXPECT_TRUE(thread.operatingNonRealTime());
    EXPECT_FALSE(timer.isScheduled());
    rig.startTransportAt(0.0);
    midi.take();

    // No tick happens by itself; each one asked for runs on the sequencer thread.
    const std::uint64_t before = timer.tickCount();
    rig.tick(0.5);
    rig.tick(0.6);
    EXPECT_EQ(timer.tickCount(), before + 2);
    EXPECT_TRUE(rig.sequencer().doSliceOnSequencerThread());
    const auto records = midi.take();
    // Two ticks and the one slice asked for directly make three.
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records) {
        EXPECT_EQ(record.call, "syncTill");
        EXPECT_NE(record.thread, std::this_thread::get_id());
    }

    // Back in real time, from whichever thread: the timer ticks on the sequencer thread.
    std::thread([&] { thread.operateNonRealTime(false); }).join();
    EXPECT_TRUE(timer.isScheduled());
    // The goal is relative to the count so far, which already holds the two ticks made by hand.
    waitForTicks(timer, timer.tickCount() + 2);
    thread.operateNonRealTime(true);
    // Read once the switch has returned: a tick still under way after that would move the count
    // before the last check.
    const std::uint64_t stopped = timer.tickCount();
    for (const auto& record : midi.take())
        EXPECT_NE(record.thread, std::this_thread::get_id());
    flush(*rig.middleMan);
    EXPECT_EQ(timer.tickCount(), stopped);
}

TEST(MiddleManThread, PrerollReturnsAfterTheFirstBeatIsCuedAndFailsAtOnceWhenTheThreadIsStopped)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 4.0);
    rig.bind(song);
    rig.take();
    ASSERT_TRUE(rig.middleMan->prerollSequencer(song.model.get(), 0.0));
    // Nothing runs on the sequencer thread now, yet the cue is there.
    EXPECT_EQ(rig.take({ "cue" }), (std::vector<std::string> { "cue t0 A @0 off=0 sec=0 once=0 pitch=1 speed=1" }));
    // One beat is prepared ahead, so a preroll from beat 0 leaves the buffer filled up to 1.
    EXPECT_EQ(rig.sequencer().bufferedUpTo(), 1.0);
    EXPECT_FALSE(rig.sequencer().prerolling());

    // A song without a pattern prerolls nothing, and still returns.
    Ref<LoopModel> empty = LoopModel::create();
    EXPECT_TRUE(rig.middleMan->prerollSequencer(empty.get(), 0.0));
    EXPECT_TRUE(rig.take({ "cue" }).empty());

    // With the thread stopped, nobody is left to answer a waiting caller, so each of these calls
    // has to return false and not block.
    rig.middleMan->thread()->stop();
    EXPECT_FALSE(rig.middleMan->prerollSequencer(song.model.get(), 0.0));
    EXPECT_FALSE(rig.middleMan->postSequencerStart());
    EXPECT_FALSE(rig.middleMan->thread()->threadRunOnce());
    rig.configuration->startTransport();
    EXPECT_TRUE(rig.take({ "timeline start" }).empty()) << "the engine must not start without a preroll";
}

} // namespace
} // namespace middlemantest
