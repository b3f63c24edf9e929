// The transport, playhead and tempo facade over the MatchMaker and the sequencer thread.
#include <gtest/gtest.h>

#include <thread>

#include "Engine/EngineExports.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/Exception.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/Tests/MiddlemanRig.h"
#include "Middleman/Tests/RecordingMidi.h"
#include "Middleman/TransportHostDocument.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/NotificationDelivery.h"

namespace middlemantest {
namespace {

// Given to take() to narrow the log to these kinds of entry, so the expected lists can leave out
// tempo and parameter values.
const std::vector<std::string> kTransport { "timeline", "reset", "playhead", "preview" };

// Takes what the recorder holds and keeps the call names without their arguments. The syncTill
// entries are dropped so that the expected lists name just the starts, stops and locates.
std::vector<std::string> midiCalls(RecordingMidi& midi)
{
    std::vector<std::string> calls;
    for (const auto& record : midi.take())
        if (record.call != "syncTill")
            calls.push_back(record.call);
    return calls;
}

TEST(Configuration, BindingTheSameSongAgainDoesNothing)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    rig.bind(song);
    const loop::IEngineRef engine = rig.configuration->getEngine();
    // Discards what the first binding logged, so the empty log below speaks for the second binding
    // alone.
    rig.take();
    rig.configuration->setCurrentModel(song.model.get());
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(rig.configuration->getEngine(), engine);
    EXPECT_EQ(rig.configuration->currentModel(), song.model.get());
}

TEST(Configuration, StartingStopsPrerollsThenStartsTheEngineAndPausingWhileStoppedStarts)
{
    // Declared before the rig, so it is destroyed after it and is still there while the rig shuts
    // down.
    RecordingMidi midi;
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 8.0);
    rig.bind(song);
    rig.take();
    midi.take();

    rig.startTransportAt(4.0);
    // The order matters here: the reset has to come before the engine's timeline starts.
    EXPECT_EQ(rig.take(kTransport), (std::vector<std::string> { "reset", "timeline start" }));
    EXPECT_TRUE(rig.sequencer().isPlaying());
    EXPECT_EQ(rig.sequencer().startedAt(), 4.0);
    EXPECT_EQ(midiCalls(midi), (std::vector<std::string> { "start" }));

    rig.configuration->pauseTransport();
    // Waiting for an empty piece of work lets the sequencer thread get through what the pause left
    // queued, so the checks below see the finished stop.
    rig.middleMan->thread()->runLoop()->postAndWait({});
    EXPECT_EQ(rig.take(kTransport), (std::vector<std::string> { "timeline stop" }));
    EXPECT_FALSE(rig.sequencer().isPlaying());
    EXPECT_EQ(midiCalls(midi), (std::vector<std::string> { "stop" }));

    // The same call now finds the transport stopped and takes the start path, with the same reset
    // and start as above.
    rig.configuration->pauseTransport();
    rig.middleMan->thread()->runLoop()->postAndWait({});
    EXPECT_EQ(rig.take(kTransport), (std::vector<std::string> { "reset", "timeline start" }));
    EXPECT_TRUE(rig.sequencer().isPlaying());
    rig.configuration->stopTransport();
}

// The engine's output stopped by itself (its device went with the sound server): play stops as a
// user's stop would, and the song is told once with where it was heard last; another engine's
// stop is not this song's. While the output refuses to start, a start says so in words (no status)
// and leaves nothing running; once it starts again the song plays.
TEST(Configuration, AnOutputThatStoppedByItselfStopsPlayTellsTheSongAndAStartThatFailsSaysWhyInWords)
{
    RecordingMidi midi;
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 8.0);
    rig.bind(song);
    std::vector<foundation::Notification> told;
    // The empty sender filter lets a notification about any song in, so the size checks on told
    // would also catch one sent for the wrong song.
    foundation::ObserverToken listening
        = foundation::NotificationCenter::defaultCenter().addObserver(MiddleManSoundOutputStoppedNotification, {},
            [&](const foundation::Notification& note) { told.push_back(note); });
    auto& center = foundation::DistributedNotificationCenter::defaultCenter();
    // The post is made as the engine's realtime thread would make it, and is then delivered here
    // by pumping the main thread. ASSERT_TRUE returns from the lambda only, not from the test.
    auto outputStopsOf = [&](const void* engine) {
        center.postFromRealtime(EngineOutputStoppedNotification, engine);
        ASSERT_TRUE(testsupport::deliverPostedNotifications(center, foundation::MainThread::pumped()));
    };

    rig.startTransportAt(4.0);
    // Differs from the start at 4.0, so the 6.5 expected in the notification can only be the
    // engine's playhead and not the place where play began.
    rig.engine().playhead.store(6.5);
    rig.take();
    midi.take();
    // Its address stands for a different engine: senders are told apart by address, and this one
    // cannot equal the rig's.
    const int otherEngine = 0;
    outputStopsOf(&otherEngine);
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(rig.engine().playingTimeline());

    // The cast settles which address is posted: that of the IEngine base, which can differ from
    // the address of the derived object.
    outputStopsOf(static_cast<const loop::IEngine*>(&rig.engine()));
    rig.middleMan->thread()->runLoop()->postAndWait({});
    EXPECT_EQ(rig.take(kTransport), (std::vector<std::string> { "timeline stop" }));
    EXPECT_FALSE(rig.sequencer().isPlaying());
    EXPECT_EQ(midiCalls(midi), (std::vector<std::string> { "stop" }));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].object(), song.model.get());
    ASSERT_TRUE(told[0].userInfoValue<double>("Playhead"));
    EXPECT_EQ(*told[0].userInfoValue<double>("Playhead"), 6.5);
    ASSERT_TRUE(told[0].userInfoValue<bool>("Timeline"));
    EXPECT_TRUE(*told[0].userInfoValue<bool>("Timeline"));

    // A non-zero status makes the engine's next starts fail until 0 is stored again below.
    rig.engine().startStatus.store(FourCharCode("!dev"));
    try {
        rig.startTransportAt(6.5);
        // Reached only when the start did not throw, which would otherwise let the test pass
        // without checking the exception.
        ADD_FAILURE() << "a start without an output fails";
    } catch (const foundation::Exception& failure) {
        EXPECT_EQ(failure.name(), MiddleManSoundOutputException);
        EXPECT_NE(failure.reason().find("The sound output could not be started"), std::string::npos);
        // The user reads this reason, so it must not carry the wording that goes with a bare
        // status code.
        EXPECT_EQ(failure.reason().find("failed with"), std::string::npos) << failure.reason();
    }
    rig.middleMan->thread()->runLoop()->postAndWait({});
    EXPECT_FALSE(rig.sequencer().isPlaying()) << "nothing runs for a transport that did not start";
    EXPECT_FALSE(rig.engine().playingTimeline());

    rig.engine().startStatus.store(0);
    rig.startTransportAt(6.5);
    EXPECT_TRUE(rig.engine().playingTimeline());
    EXPECT_TRUE(rig.sequencer().isPlaying());
    rig.configuration->stopTransport();
    // The failed start, the good one and the ordinary stop after it have added no further
    // notification.
    EXPECT_EQ(told.size(), 1u) << "told once";
}

TEST(Configuration, LocatingRestartsWhatPlaysAndOtherwiseSendsTheValuesAtTheNewPosition)
{
    RecordingMidi midi;
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 8.0);
    song.model->tempoEventAtBeat(0.5);
    rig.bind(song);
    rig.take();
    midi.take();

    rig.configuration->setPlayheadLocation(5.0);
    rig.middleMan->thread()->runLoop()->postAndWait({});
    // Taken without a filter: while stopped, a locate moves the playhead and sends the gain,
    // volume and pan for beat 5, and no timeline start appears.
    EXPECT_EQ(rig.take(),
        (std::vector<std::string> { "tempo 120 @0", "playhead 5", "tempo 120 @0", "tempo 120 @0", "at 5 master.gain 0",
            "at 5 t0.vol 0", "at 5 t0.pan 0" }));
    EXPECT_EQ(midiCalls(midi), (std::vector<std::string> { "locate 5.000000" }));
    EXPECT_EQ(rig.configuration->lastSetPlayheadLocation(), 5.0);

    rig.startTransportAt(5.0);
    rig.take();
    midi.take();
    rig.configuration->setPlayheadLocation(2.0);
    rig.middleMan->thread()->runLoop()->postAndWait({});
    // While playing, the engine is stopped before the playhead moves and started again from the
    // new place, so startedAt goes from 5 to 2.
    EXPECT_EQ(
        rig.take(kTransport), (std::vector<std::string> { "timeline stop", "playhead 2", "reset", "timeline start" }));
    EXPECT_EQ(rig.sequencer().startedAt(), 2.0);
    // A MIDI listener gets the same order: stop, the new position, then start.
    EXPECT_EQ(midiCalls(midi), (std::vector<std::string> { "stop", "locate 2.000000", "start" }));
    rig.configuration->stopTransport();

    Ref<AudioSection> preview = AudioSection::create(song.sections[0]->audioSource(), 0.0, 4.0);
    rig.configuration->setPreviewAudioSection(preview.get());
    rig.configuration->startPreview();
    rig.take();
    rig.configuration->setPlayheadLocation(3.0);
    // A running preview is restarted too. The playhead first goes to the located beat 3, then to 0
    // just before the preview starts at tempo 120.
    EXPECT_EQ(rig.take(kTransport),
        (std::vector<std::string> { "preview stop", "playhead 3", "playhead 0", "preview start 120" }));
    EXPECT_TRUE(rig.configuration->isPreviewing());
    rig.configuration->stopPreview();
}

TEST(Configuration, TempoChangeListFollowsTheSongOrTheOutsideClock)
{
    RecordingMidi midi;
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    // Two points at beat 4 make a jump: 100 holds up to it and 140 from there on.
    song.setTempoPoints({ { 0.0, 100.0f }, { 4.0, 100.0f }, { 4.0, 140.0f }, { 7.5, 140.0f } });
    song.model->tempoEventAtBeat(0.5);
    rig.bind(song);
    rig.take();
    rig.configuration->sendTempoChangeList();
    // Beats 0 to 8: the map steps to its last point's tempo at the whole beat after it.
    EXPECT_EQ(
        rig.take(), (std::vector<std::string> { "tempo 100 @0", "tempo 140 @4", "tempo 140 @7", "tempo 140 @8" }));
    EXPECT_EQ(rig.configuration->calcTempoAtPlayhead(), 100.0f);

    // With an outside clock followed, the song's map no longer counts: the list shrinks to one
    // entry at beat 0 with the clock's tempo, and currentTempo answers the same 123.
    midi.followsClock.store(true);
    midi.clockTempo.store(123.0);
    rig.configuration->sendTempoChangeList();
    EXPECT_EQ(rig.take(), (std::vector<std::string> { "tempo 123 @0" }));
    EXPECT_EQ(rig.configuration->currentTempo(), 123.0f);
    EXPECT_TRUE(rig.configuration->syncedToMIDIClock());
    // Put back so that the rig is taken down with no clock followed.
    midi.followsClock.store(false);
}

TEST(Configuration, DisplayedPlayheadFoldsLoopPassesAndRepeatedPatterns)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 16.0);
    song.model->setLoopTransport(true);
    song.model->setLoopRange({ 8.0, 16.0 });
    song.model->createPattern("Empty", 1);
    rig.bind(song);
    MiddleManSequencer& sequencer = rig.sequencer();
    // The offset is set on the sequencer thread, and the wait makes sure it is in place before the
    // playhead is read here.
    rig.middleMan->thread()->runLoop()->postAndWait([&] { sequencer.setMainTimelineLoopOffset(8.0, true); });

    struct Case {
        // The offset of 8 is taken off first: 20 gives 12, inside the loop of 8 to 16, and 24
        // gives 16, which stays at the loop's end and does not fold back to 8. Only 15, which
        // gives 7, falls below the loop's start and gains the loop's length of 8.
        double playhead, shown;
    };
    // Right after a wrap the playhead is still short of the loop's end: song 7 shows as 15.
    for (const Case c : { Case { 15.0, 15.0 }, Case { 20.0, 12.0 }, Case { 24.0, 16.0 } }) {
        rig.engine().playhead.store(c.playhead);
        EXPECT_EQ(rig.configuration->getDisplayPlayheadLocation(), c.shown) << c.playhead;
    }
    // With the flag false the loop's length is not added back: 15 less 8 stays 7, and 7 beats at
    // 120 beats per minute are 3.5 seconds.
    rig.middleMan->thread()->runLoop()->postAndWait([&] { sequencer.setMainTimelineLoopOffset(8.0, false); });
    rig.engine().playhead.store(15.0);
    EXPECT_EQ(rig.configuration->getDisplayPlayheadLocation(), 7.0);
    EXPECT_EQ(rig.configuration->getDisplayPlayheadLocationInSeconds(), 3.5);

    // A pattern without length shows the playhead as it is.
    sequencer.setCurrentPattern(1);
    EXPECT_EQ(rig.configuration->getDisplayPlayheadLocation(), 15.0);
    // The seconds are then the engine's own count, not worked out from the beats.
    EXPECT_EQ(rig.configuration->getDisplayPlayheadLocationInSeconds(), rig.engine().playheadSeconds.load());
    sequencer.setCurrentPattern(0);
}

TEST(Configuration, TimeCodeTextIsReadAtThePreferredFrameRate)
{
    MiddlemanRig rig;
    struct Case {
        std::int64_t rate;
        std::string text;
        std::optional<std::string> normal;
    };
    // Each row gives the rate, the text typed and its normal form; nullopt means the text is
    // refused. Frame 29 in the last row is valid only because the rate in use is 30: at 25 it
    // would be refused like the third row.
    const Case cases[] = {
        { 29, "01:00:00:00", "01:00:00;00" }, // 29.97 frames per second, drop-frame
        { 25, "00:10:05:24", "00:10:05:24" },
        { 25, "00:10:05:25", std::nullopt }, // no frame 25 at 25 frames per second
        { 30, "garbage", std::nullopt }, { 7, "00:00:01:29", "00:00:01:29" }, // an unknown rate falls back to 30
    };
    for (const Case& c : cases) {
        // The rate is registered again for each row, since validateMTCString takes it from the
        // preferences and has no argument for it.
        foundation::PropertyList defaults = foundation::PropertyList::dictionary();
        defaults.set(LoopMTCFrameRate, foundation::PropertyList(c.rate));
        LoopPreferences::registerDefaults(defaults);
        EXPECT_EQ(rig.configuration->validateMTCString(c.text), c.normal) << c.rate << " " << c.text;
    }
    // Registered defaults outlast the test, so 30 is put back for the tests that run after it.
    foundation::PropertyList defaults = foundation::PropertyList::dictionary();
    defaults.set(LoopMTCFrameRate, foundation::PropertyList(std::int64_t(30)));
    LoopPreferences::registerDefaults(defaults);
}

// Derives from both classes because a song holds its document as an Object and perform() finds the
// transport side by dynamic_cast. The thread is noted when the message runs, not when it is sent.
struct HostDocument : foundation::Object, TransportHostDocument {
    std::vector<std::string> heard;
    void startTransport(foundation::Object*) override { heard.push_back("start on " + mainOrNot()); }
    void setPlayheadWithObject(double beats) override { heard.push_back("playhead " + std::to_string(int(beats))); }
    static std::string mainOrNot() { return foundation::MainThread::isMainThread() ? "main" : "other"; }
};

TEST(TransportHostDocument, MessagesReachTheSongsDocumentOnTheMainThreadLater)
{
    Ref<LoopModel> song = LoopModel::create();
    Ref<HostDocument> document(new HostDocument);
    song->setDocument(document.get());
    // Both messages are sent from another thread, which is joined before the check. The list is
    // still empty then, which shows that perform() only queues; the pump runs them in the order
    // sent.
    std::thread([&] {
        TransportHostDocument::perform(song.get(), [](TransportHostDocument& host) { host.startTransport(nullptr); });
        TransportHostDocument::perform(
            song.get(), [](TransportHostDocument& host) { host.setPlayheadWithObject(4.0); });
    }).join();
    EXPECT_TRUE(document->heard.empty());
    foundation::MainThread::pumped().pump();
    EXPECT_EQ(document->heard, (std::vector<std::string> { "start on main", "playhead 4" }));

    // A document that takes no transport messages, or none at all, is not told.
    Ref<foundation::Object> plain(new foundation::Object);
    // The cast in perform() fails for a plain Object, so nothing is queued.
    song->setDocument(plain.get());
    TransportHostDocument::perform(song.get(), [](TransportHostDocument&) { FAIL(); });
    song->setDocument(nullptr);
    TransportHostDocument::perform(song.get(), [](TransportHostDocument&) { FAIL(); });
    // Without this pump the two FAIL() messages could sit in the queue unseen; running it proves
    // that neither was posted.
    foundation::MainThread::pumped().pump();
}

} // namespace
} // namespace middlemantest
