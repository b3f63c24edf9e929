// The engine built from a song and kept in step with it.
#include <gtest/gtest.h>

#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopEffect.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/RowInstance.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/Tests/MiddlemanRig.h"

namespace middlemantest {
namespace {

// Subtypes that stand for three behaviours of the test engine. What each one does is set in a test
// through the catalogue's parameter counts.
constexpr OSType kPlain = FourCharCode("plan");
constexpr OSType kRefused = FourCharCode("refu");
constexpr OSType kMismatched = FourCharCode("mism");

// Appends an effect to the song's row without telling the engine, which learns of it at bind() or
// through a separate call. The pointer returned is not owned by the caller: the row keeps the
// effect, so it must not be used once the effect has left the row.
LoopEffect* addEffect(LoopRow* row, OSType subtype, bool enabled = true)
{
    Ref<LoopEffect> effect
        = LoopEffect::create("Effect", { FourCharCode("aufx"), subtype, FourCharCode("test"), 0, 0 });
    // Two parameters in the song. The engine's count for the same effect has to agree with this,
    // which a catalogue count of 3 does not.
    for (std::uint32_t i = 0; i < 2; ++i)
        effect->parameters()->appendParameter(LoopParameter::create(i, "p", 0.5f, 0.0f, 1.0f, 0).get());
    effect->setEnabled(enabled);
    row->appendEffect(effect.get());
    return effect.get();
}

// Adds an envelope for the effect's first parameter, with a value different in each use, so that
// the log shows which effect received which automation.
void automate(LoopRow* row, LoopEffect* effect, float value)
{
    Ref<Envelope> envelope = Envelope::create(0.0f, 1.0f, value);
    envelope->setParameter(effect->parameters()->parameterAtIndex(0));
    row->appendEnvelope(envelope.get());
}

// Counts the notifications of one name. The observer holds this object's address, so it must stay
// where it was made. count stands before token so that it is set to 0 before the observer is
// registered, and is still there when the token goes.
struct NotificationCount {
    explicit NotificationCount(const char* name)
        : token(foundation::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const foundation::Notification&) { ++count; }))
    {
    }
    // The notifications arrive by way of the main thread, so that is pumped first. The count runs
    // on from call to call and is not reset.
    int delivered()
    {
        foundation::MainThread::pumped().pump();
        return count;
    }
    int count = 0;
    foundation::ObserverToken token;
};

TEST(MatchMaker, BuildsATrackPerRowAndTellsEachTheSectionsItMayPlay)
{
    MiddlemanRig rig;
    TestSong song(3, &rig.log);
    song.addSection(0, "A", 0.0, 4.0);
    // Row 1 gets no section, so a track without sections is part of the test: it has a key in the
    // map but no "know" line.
    song.addSection(2, "C", 4.0, 4.0);
    song.row(1)->setParameterValue(0, -6.0f);
    rig.bind(song);
    MatchMaker& matchMaker = rig.matchMaker();
    EXPECT_EQ(matchMaker.trackMapKeys(), (std::vector<int> { 0, 1, 2 }));
    // Three rows give tracks 0 to 2, so row 3 has none. The movie and preview rows have tracks
    // too, although the keys do not list them.
    EXPECT_FALSE(matchMaker.getTrackForRow(3));
    EXPECT_TRUE(matchMaker.getTrackForRow(MatchMaker::kMovieAudioRow));
    EXPECT_EQ(matchMaker.getTrackForRow(MatchMaker::kPreviewRow), rig.engine().previewTrack());
    EXPECT_EQ(rig.take({ "know" }), (std::vector<std::string> { "know t0 A", "know t2 C" }));

    // Header parameters in the order volume, pan, solo, mute, bypass.
    matchMaker.setTrackHeaderParams(song.row(1), 1);
    EXPECT_EQ(rig.take(),
        (std::vector<std::string> {
            "set t1.vol -6", "set t1.pan 0", "set t1.solo 0", "set t1.mute 0", "set t1.bypass 0" }));
    // A row that has a track keeps it.
    matchMaker.createRow(1);
    // Still three, so the second createRow(1) added no track to the engine.
    EXPECT_EQ(rig.engine().tracks().size(), 3u);
}

TEST(MatchMaker, InsertingAndRemovingRowsShiftsTheTracksAfterThem)
{
    MiddlemanRig rig;
    TestSong song(3, &rig.log);
    rig.bind(song);
    MatchMaker& matchMaker = rig.matchMaker();
    // Held to compare identity later: a shift has to move the same tracks to new rows, not make
    // them again.
    const loop::IEngineTrackRef t0 = matchMaker.getTrackForRow(0), t1 = matchMaker.getTrackForRow(1),
                                t2 = matchMaker.getTrackForRow(2);

    // The row enters the song first, and the configuration is told of it afterwards.
    LoopRow* inserted = song.model->createRowWithName("New", 1);
    // Set just around the insertion to make the engine look as if it were playing; the transport
    // is not started.
    rig.engine().timelinePlaying.store(true);
    rig.configuration->insertRow(inserted, 1);
    rig.engine().timelinePlaying.store(false);
    // The new row took key 1, so the tracks of rows 1 and 2 moved up to 2 and 3.
    EXPECT_EQ(matchMaker.trackMapKeys(), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(matchMaker.getTrackForRow(0), t0);
    EXPECT_EQ(matchMaker.getTrackForRow(2), t1);
    EXPECT_EQ(matchMaker.getTrackForRow(3), t2);
    EXPECT_NE(matchMaker.getTrackForRow(1), t0);
    // Inserted while playing: the sequencer sends its automation again.
    EXPECT_EQ(inserted->envelopeAtIndex(0)->lastPlaybackLevel(), Envelope::kUnknownPlaybackLevel);

    const loop::IEngineTrackRef newTrack = matchMaker.getTrackForRow(1);
    // Empties the log, so that what the insertion wrote is not mixed with the removal.
    rig.take();
    rig.configuration->removeRow(0);
    EXPECT_EQ(rig.take({ "delete track" }), (std::vector<std::string> { "delete track t0" }));
    EXPECT_EQ(matchMaker.trackMapKeys(), (std::vector<int> { 0, 1, 2 }));
    // All keys move down by one: the new track from 1 to 0, t1 from 2 to 1 and t2 from 3 to 2.
    EXPECT_EQ(matchMaker.getTrackForRow(0), newTrack);
    EXPECT_EQ(matchMaker.getTrackForRow(1), t1);
    EXPECT_EQ(matchMaker.getTrackForRow(2), t2);
}

TEST(MatchMaker, AnEffectTheEngineCannotMakeStaysInTheSongAndAutomationFindsTheRightEffects)
{
    MiddlemanRig rig;
    // Counts per subtype: 2 agrees with addEffect, -1 makes the engine refuse the effect, and 3
    // lets it be made but with a count that does not match the song's.
    rig.catalogue.parameterCounts = { { kPlain, 2 }, { kRefused, -1 }, { kMismatched, 3 } };
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 8.0);
    LoopRow* row = song.row(0);
    LoopEffect* first = addEffect(row, kPlain);
    LoopEffect* refused = addEffect(row, kRefused);
    LoopEffect* third = addEffect(row, kPlain);
    addEffect(row, kMismatched);
    // Disabled, which the engine gets as bypass 1. It still has its place in the chain and
    // receives automation.
    LoopEffect* fifth = addEffect(row, kPlain, false);
    automate(row, refused, 0.1f);
    automate(row, third, 0.25f);
    automate(row, fifth, 0.75f);
    LoopEffect* master = addEffect(song.model->masterRow(), kPlain);
    automate(song.model->masterRow(), master, 0.5f);
    NotificationCount failed(MiddleManEngineFailedEffectLoadNotification);

    rig.bind(song);
    // The refused effect leaves no trace here. fx1 is therefore the song's third effect; fx2 is
    // the mismatched one, inserted and deleted again, so fx3, the fifth, goes to the same position
    // 2.
    EXPECT_EQ(rig.take({ "insert", "delete", "bypass" }),
        (std::vector<std::string> { "insert t0 fx0 at 0", "bypass fx0 0", "insert t0 fx1 at 1", "bypass fx1 0",
            "insert t0 fx2 at 2", "delete t0 fx2", "insert t0 fx3 at 2", "bypass fx3 1", "insert master fx4 at 0",
            "bypass fx4 0" }));
    // Two effects failed, yet there is one notification for the whole build.
    EXPECT_EQ(failed.delivered(), 1);
    // Nothing left the song: a save keeps every effect and its automation.
    EXPECT_EQ(row->numberOfEffects(), 5u);
    // Three were added by automate(); the other two came with the row.
    EXPECT_EQ(row->numberOfEnvelopes(), 5u);
    // Only parameters that are readable and writable are displayable.
    EXPECT_EQ(first->numberOfDisplayableParameters(), 1u);
    EXPECT_EQ(first->displayableParameterAtIndex(0), first->parameters()->parameterAtIndex(0));

    MatchMaker& matchMaker = rig.matchMaker();
    const loop::IEngineTrackRef track = rig.engine().tracks()[0];
    // Song positions and engine positions differ once an effect is missing: 0, 2 and 4 in the song
    // are 0, 1 and 2 in the engine, and 1 and 3 give null.
    EXPECT_EQ(matchMaker.trackEffectOnRow(0, 0), track->getEffectAtIndex(0));
    EXPECT_FALSE(matchMaker.trackEffectOnRow(0, 1));
    EXPECT_EQ(matchMaker.trackEffectOnRow(0, 2), track->getEffectAtIndex(1));
    EXPECT_FALSE(matchMaker.trackEffectOnRow(0, 3));
    EXPECT_EQ(matchMaker.trackEffectOnRow(0, 4), track->getEffectAtIndex(2));

    rig.startTransportAt(0.0);
    // The refused effect's 0.1 is sent nowhere, and in particular not to the effect that took its
    // place in the chain. 0.25 reaches fx1 and 0.75 fx3.
    EXPECT_EQ(rig.take({ "at 0 fx" }),
        (std::vector<std::string> { "at 0 fx4.p0 0.5", "at 0 fx1.p0 0.25", "at 0 fx3.p0 0.75" }));
    const std::vector<Event> events = rig.events();
    EXPECT_NE(
        std::find(events.begin(), events.end(), Event { kMiddlemanMasterEffectParameterEvent, 0, 0 }), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), Event { kMiddlemanEffectParameterEvent, 0, 0 }), events.end());
    rig.configuration->stopTransport();

    // An effect inserted into the song goes into the engine's chain after the engine effects before it.
    LoopEffect* inserted = addEffect(row, kPlain);
    // Appended at 5 and moved to 2, so it stands after the refused effect. Of the two effects
    // before it the engine has one, which makes its place in the chain 1.
    row->moveEffect(inserted, 2);
    ComponentDescription description = inserted->componentDescription();
    loop::IEngineEffectRef made = rig.configuration->newTrackEffect(&description, 0, 2);
    EXPECT_EQ(rig.take({ "insert" }), (std::vector<std::string> { "insert t0 fx5 at 1" }));
    EXPECT_EQ(rig.configuration->trackEffectOnRow(0, 2), made);
    // The song's third effect is now at position 3 and, with the new one ahead of it, at 2 in the
    // engine.
    EXPECT_EQ(matchMaker.trackEffectOnRow(0, 3), rig.engine().tracks()[0]->getEffectAtIndex(2));
    // Moved to the front of the song's list, it moves to the front of the chain.
    row->moveEffect(inserted, 0);
    // The song is reordered first and the engine told afterwards, as with the insertion.
    rig.configuration->moveTrackEffect(made, 0, 0);
    EXPECT_EQ(rig.take({ "move" }), (std::vector<std::string> { "move t0 fx5 to 0" }));
    // This may end the effect's life in the song, so from here on the test uses the engine's
    // effect, made, and no longer inserted.
    row->removeEffect(inserted);
    rig.configuration->removeTrackEffect(made, 0);
    EXPECT_EQ(rig.take({ "delete" }), (std::vector<std::string> { "delete t0 fx5" }));
    // With the effect gone from both sides, the mapping is as it was: song position 2 is engine
    // position 1 again.
    EXPECT_EQ(rig.configuration->trackEffectOnRow(0, 2), rig.engine().tracks()[0]->getEffectAtIndex(1));
    EXPECT_EQ(rig.configuration->engineEffectAtIndex(0), rig.engine().getEffectVector()->at(0));
}

TEST(MatchMaker, MetersReadSilenceWithoutAMeterAndUnsupportedRatesAreReported)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    rig.bind(song);
    // Starts at a value no silent meter gives, so the -96 below shows that the call wrote to both.
    float left = 1.0f, right = 1.0f;
    rig.configuration->getMasterMeterLeft(&left, &right);
    EXPECT_EQ(left, -96.0f);
    EXPECT_EQ(right, -96.0f);
    left = right = 1.0f;
    rig.configuration->getMeterForRow(0, &left, &right);
    EXPECT_EQ(left, -96.0f);
    // Row 7 does not exist and the right channel is null. Nothing is compared: the call has to
    // cope with both.
    rig.configuration->getMeterForRow(7, &left, nullptr);

    NotificationCount unsupported(MiddleManEngineCantDoSampleRateNotification);
    rig.configuration->setSystemSampleRate(48000.0);
    EXPECT_EQ(unsupported.delivered(), 0);
    rig.configuration->setSystemSampleRate(192000.0);
    EXPECT_EQ(unsupported.delivered(), 1);
    // The rate asked for is not kept: after 192000 was reported as unsupported, the system rate
    // reads 96000.
    EXPECT_EQ(rig.configuration->getSystemSampleRate(), 96000.0);
}

TEST(MatchMaker, PreviewJoinsTheSongAtTheStartOfTheLoopPassUnderWay)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 16.0);
    // Made with no length; startPreview() below gives the section its position and duration.
    Ref<AudioSection> preview = AudioSection::create(song.sections[0]->audioSource(), 0.0, 0.0);
    rig.log.nameSection(preview->sectionRef().getPtr(), "P");
    rig.bind(song);
    rig.configuration->setPreviewAudioSection(preview.get());
    rig.startTransportAt(13.0);
    rig.take();

    rig.configuration->startPreview();
    // The loop is 4 beats long, so the pass under way at 13 runs from 12 to 16. The preview is
    // placed on that pass and not at the playhead.
    EXPECT_EQ(preview->position(), 12.0);
    EXPECT_EQ(preview->duration(), 4.0);
    EXPECT_EQ(rig.take({ "cue preview", "preview" }), (std::vector<std::string> { "preview start 120" }));
    rig.tick(13.8);
    // The cue at 14 is 2 beats into the pass that began at 12, hence off=2, and at 120 beats a
    // minute 2 beats last 1 second, hence sec=1. Nothing was cued before this tick.
    EXPECT_EQ(rig.take({ "cue preview" }),
        (std::vector<std::string> { "cue preview P @14 off=2 sec=1 once=0 pitch=1 speed=1" }));

    rig.configuration->stopPreview();
    EXPECT_EQ(rig.take({ "preview stop" }), (std::vector<std::string> { "preview stop" }));
    EXPECT_FALSE(rig.sequencer().previewSection());
}

TEST(MatchMaker, PreviewAloneStartsAtTheSongKeyAndFollowsAKeyChange)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 16.0);
    Ref<AudioSection> loop = AudioSection::create(song.sections[0]->audioSource(), 0.0, 4.0);
    rig.log.nameSection(loop->sectionRef().getPtr(), "P");
    rig.bind(song);
    rig.configuration->setPreviewAudioSection(loop.get());
    rig.take();

    rig.configuration->startPreview();
    // With the transport stopped, the section is cued and the playhead set before the preview
    // starts.
    EXPECT_EQ(rig.take({ "cue preview", "playhead", "preview" }),
        (std::vector<std::string> {
            "cue preview P @0 off=0 sec=0 once=0 pitch=1 speed=1", "playhead 0", "preview start 120" }));
    EXPECT_TRUE(rig.configuration->isPreviewing());

    song.model->setKey(5); // D: two semitones above the source's C
    rig.configuration->previewUserChangedKey();
    // The running preview is stopped and cued again from the beginning. Two semitones up is a
    // pitch of 2^(2/12) = 1.12246, while the speed stays 1.
    EXPECT_EQ(rig.take({ "cue preview", "playhead", "preview" }),
        (std::vector<std::string> { "preview stop", "cue preview P @0 off=0 sec=0 once=0 pitch=1.12246 speed=1",
            "playhead 0", "preview start 120" }));
    rig.configuration->stopPreview();
}

TEST(MatchMaker, APreviewReadFromDiskPlaysOnceAndAFileThatCannotBeOpenedLeavesNoPreview)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.model->setLoopRange({ 2.0, 6.0 });
    song.addSection(0, "O", 0.0, 2.0, 0);
    Ref<AudioSection> oneShot = AudioSection::create(song.sections[0]->audioSource(), 0.0, 0.0);
    rig.log.nameSection(oneShot->sectionRef().getPtr(), "D");
    rig.bind(song);
    rig.configuration->setPreviewAudioSection(oneShot.get());
    rig.take();
    rig.configuration->startPreview();
    // The section was made at position 0, but the cue is at 2, the start of the loop range. once=1
    // marks it as played a single time.
    EXPECT_EQ(rig.take({ "cue preview" }),
        (std::vector<std::string> { "cue preview D @2 off=0 sec=0 once=1 pitch=1 speed=1" }));
    rig.configuration->stopPreview();

    EXPECT_FALSE(rig.configuration->setPreview("http://example.com/loop.aif"));
    EXPECT_FALSE(rig.configuration->setPreview("/no/such/folder/loop.aif"));
    // A preview section was set earlier in this test, so its absence shows that the failed calls
    // cleared it as well as returning false.
    EXPECT_FALSE(rig.configuration->preview());
}

} // namespace
} // namespace middlemantest
