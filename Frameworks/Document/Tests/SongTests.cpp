/*
 * Checks the song model's bookkeeping: the order and lookup of its patterns, rows and markers, the
 * back-pointers its parts hold to it, its use counts for audio sources, and the time conversions
 * it passes to its tempo map. A bare CLoopModel has no tempo map, so tests that need beats and
 * seconds start from testsong::makeSong, which supplies one at 120 bpm by default. Back-pointers
 * are followed through their whole life: set when a part joins, cleared when it leaves or when the
 * song is destroyed. Refused calls are checked for their exception and, in several cases, for
 * leaving the state as it was.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Document/CRow.h"
#include "Document/CVideoSection.h"
#include "Document/Tests/SongFixture.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Zeltrix/CException.h"

using namespace loop;
using testsong::expectParamError;

namespace {

// Positions are in beats unless a unit is given; a marker in seconds gets its place among the
// others through the tempo map.
CTimelineMarkerRef marker(double position, std::int32_t unit = CTimelineMarker::kUnitBeats)
{
    return CTimelineMarkerRef(new CTimelineMarker(position, unit));
}

} // namespace

TEST(Song, Defaults)
{
    const CLoopModel song;
    EXPECT_EQ(song.getNumberOfRows(), 0u);
    EXPECT_EQ(song.getNumberOfPatterns(), 0u);
    EXPECT_EQ(song.getNumberOfMarkers(), 0u);
    EXPECT_TRUE(song.getTempoMap().isNull());
    EXPECT_TRUE(song.getMasterRow().isNull());
    EXPECT_TRUE(song.getTimeRulerVisible());
    EXPECT_TRUE(song.getLoopTransport());
    EXPECT_TRUE(song.getShowMarkerTitle());
    EXPECT_TRUE(song.getShowMarkerLine());
    EXPECT_FALSE(song.getSnapping());
    EXPECT_EQ(song.getPixelsPerBeat(), 1.0f);
    EXPECT_EQ(song.getVerticalZoomFactor(), 1.0f);
    EXPECT_EQ(song.getKey(), 0);
    EXPECT_EQ(song.getTempo(), kDefaultTempo);
    EXPECT_EQ(song.getSampleRate(), kDefaultSampleRate);
    EXPECT_EQ(song.getDuration(), kDefaultSongDuration);
    EXPECT_EQ(song.getLoopRange(), (BeatRange { 0, 0 }));
    // The signature below is spelled out as 4/4, so the constant is checked first. If the default
    // changes, the test stops here and names the cause.
    ASSERT_EQ(kDefaultNumberOfBeatsPerMeasure, 4u);
    EXPECT_EQ(song.getTimeSignature(), (LoopTimeSignature { 4, 4 }));
    EXPECT_EQ(song.getQuantization(), 4.0);
    EXPECT_EQ(song.audioSourceUseCountChangeState(), 0u);
}

TEST(Song, DurationAndTimeSignatureRules)
{
    CLoopModel song;
    song.setDuration(64);
    // A refused duration leaves the 64 set before it. NaN needs its own case because each ordered
    // comparison with it is false, so a test such as "duration <= 0" would let it through.
    for (const double bad : { -1.0, 0.0, std::numeric_limits<double>::quiet_NaN() })
        song.setDuration(bad);
    EXPECT_EQ(song.getDuration(), 64.0);

    song.setTimeSignature({ 3, 8 });
    // Changes the upper number alone; the 8 from the line above stays.
    song.setNumberOfBeatsPerMeasure(7);
    EXPECT_EQ(song.getTimeSignature(), (LoopTimeSignature { 7, 8 }));
    // 0x10005 is 65541. The stored count is its low 16 bits, 65541 - 65536 = 5, so large values
    // are cut and not refused.
    song.setNumberOfBeatsPerMeasure(0x10005);
    EXPECT_EQ(song.getNumberOfBeatsPerMeasure(), 5);
}

TEST(Song, RowsAndPatterns)
{
    const CLoopModelRef song = testsong::makeSong();
    CPatternRef main(new CPattern(zeltrix::CString("Main")));
    CPatternRef verse(new CPattern(zeltrix::CString("Verse")));
    CPatternRef twin(new CPattern(zeltrix::CString("Verse")));
    song->appendPattern(verse);
    song->insertPatternAtIndex(main, 0);
    // Index 40 lies far past the end of a two-pattern list. The pattern is appended instead, which
    // the index of 2 below confirms.
    song->insertPatternAtIndex(twin, 40);
    // The main sequence is whatever pattern stands at index 0, here the one inserted in front of
    // verse.
    EXPECT_EQ(song->getMainSequence(), main);
    // Two patterns share this name and the earlier one is found. The next line shows that case
    // matters.
    EXPECT_EQ(song->getPatternByName(zeltrix::CString("Verse")), verse);
    EXPECT_TRUE(song->getPatternByName(zeltrix::CString("verse")).isNull());
    EXPECT_EQ(main->getModel(), song.getPtr());
    EXPECT_EQ(song->getIndexOfPattern(twin), 2u);
    EXPECT_TRUE(song->getPatternAtIndex(3).isNull());

    // Removal returns the index the pattern had. The order was main, verse, twin, hence 1.
    EXPECT_EQ(song->removePattern(verse), 1u);
    EXPECT_EQ(verse->getModel(), nullptr);
    expectParamError([&] { song->removePattern(verse); }, "pattern doesn't exist");

    CRowRef row(new CRow());
    song->appendRow(row);
    EXPECT_EQ(row->getModel(), song.getPtr());
    const CLoopModelRef other = testsong::makeSong();
    CRowRef foreign(new CRow());
    other->appendRow(foreign);
    // The row is in a song, just not this one. The refusal must come before the back-pointer is
    // cleared, or the other song would hold a row that no longer points to it.
    expectParamError([&] { song->removeRow(foreign); }, "row doesn't exist");
    EXPECT_EQ(foreign->getModel(), other.getPtr());
    EXPECT_EQ(song->getNumberOfRows(), 1u);
    EXPECT_EQ(song->removeRow(row), 0u);
    EXPECT_EQ(row->getModel(), nullptr);
    EXPECT_THROW(song->appendRow(CRowRef()), zeltrix::CParamException);
    EXPECT_THROW(song->appendPattern(CPatternRef()), zeltrix::CParamException);
}

TEST(Song, SpecialRowsAndSequencesTakeTheSong)
{
    const CLoopModelRef song = testsong::makeSong();
    CRowRef master(new CRow()), replacement(new CRow());
    song->setMasterRow(master);
    EXPECT_EQ(master->getModel(), song.getPtr());
    song->setMasterRow(replacement);
    EXPECT_EQ(master->getModel(), nullptr) << "a row the song let go no longer points at it";
    // The same row now fills two roles, master and movie audio, so clearing one of them must not
    // clear its back-pointer.
    song->setMovieAudioRow(replacement);
    song->setMasterRow(CRowRef());
    EXPECT_EQ(replacement->getModel(), song.getPtr()) << "still the movie-audio row";

    CSequenceRef arrangement(new CSequence());
    song->setPatternSequence(arrangement);
    EXPECT_EQ(arrangement->getModel(), song.getPtr());

    // The video sequence mixes a section with sound, a section without, and an object that is no
    // video section. Handing the song down has to reach the sound sequence of the first and pass
    // over the other two.
    CVideoSectionRef withSound(new CVideoSection());
    CSequenceRef sound(new CSequence());
    withSound->setAudioSequence(sound);
    CSequenceRef video(new CSequence());
    video->addObject(withSound);
    video->addObject(CVideoSectionRef(new CVideoSection()));
    video->addObject(CSequencedObjectRef(new CSequencedObject(3, 1)));
    song->setVideoSequence(video);
    EXPECT_EQ(video->getModel(), song.getPtr());
    EXPECT_EQ(sound->getModel(), song.getPtr());
}

TEST(Song, MarkersSortInBeats)
{
    const CLoopModelRef song = testsong::makeSong();
    CTimelineMarkerRef firstEight = marker(8), four = marker(4), secondEight = marker(8);
    song->addMarker(firstEight);
    song->addMarker(four);
    song->addMarker(secondEight);
    // At 120 bpm two seconds are four beats, a tie with the marker at 4. Ties keep the order of
    // adding, so this one goes after it, just as secondEight follows firstEight.
    CTimelineMarkerRef twoSeconds = marker(2.0, CTimelineMarker::kUnitSeconds);
    song->addMarker(twoSeconds);
    const std::vector<CTimelineMarkerRef> expected { four, twoSeconds, firstEight, secondEight };
    for (unsigned i = 0; i < expected.size(); ++i)
        EXPECT_EQ(song->getMarkerAtIndex(i), expected[i]) << i;
    EXPECT_TRUE(song->getMarkerAtIndex(4).isNull());
    EXPECT_TRUE(song->hasSecondsMarkers());

    // At 60 bpm two seconds are two beats: the seconds marker moves to the front.
    song->setTempoMap(testsong::makeTempoMap({ { 0, 60 } }));
    // The marker's position in seconds does not change with the map; only its place among the beat
    // markers does, and this call sorts it again.
    song->updateSecondsMarkers();
    EXPECT_EQ(song->getMarkerAtIndex(0), twoSeconds);
    EXPECT_EQ(song->getNumberOfMarkers(), 4u);

    // Without a tempo map seconds markers cannot be placed, and none is lost trying.
    song->setTempoMap(CTempoMapRef());
    EXPECT_THROW(song->updateSecondsMarkers(), zeltrix::CParamException);
    EXPECT_EQ(song->getNumberOfMarkers(), 4u);
    song->setTempoMap(testsong::makeTempoMap({ { 0, 60 } }));

    // The order is now 2, 4, 8, 8 in beats, so the marker at 4 is at index 1. The failed update
    // above must not have disturbed that order.
    EXPECT_EQ(song->removeMarker(four), 1u);
    expectParamError([&] { song->removeMarker(four); }, "marker doesn't exist");
    song->clearAllMarkers();
    EXPECT_EQ(song->getNumberOfMarkers(), 0u);
    EXPECT_FALSE(song->hasSecondsMarkers());
}

TEST(Song, AudioSourceUseCountsTellTheSourceWhenASongStartsOrStopsUsingIt)
{
    const CLoopModelRef song = testsong::makeSong();
    const IAudioSourceRef source(new CMemoryAudioSource(4, 2, 0, "memory:beat"));
    // The song is handed the plain source, never this wrapper, yet the wrapper's document count
    // must follow.
    const foundation::Ref<AudioSource> wrapper = AudioSource::wrap(source);

    // A null source is ignored: the change state checked below counts one change, the one from
    // source.
    song->incrementAudioSourceUseCount(IAudioSourceRef());
    for (int i = 0; i < 3; ++i)
        song->incrementAudioSourceUseCount(source);
    song->decrementAudioSourceUseCount(source);
    song->decrementAudioSourceUseCount(source);
    // Three uses minus two leave one. The change state moves when a source enters or leaves the
    // map, not on each use, and documentCount counts the song once however often it uses the
    // source.
    EXPECT_EQ(song->audioSourceUseCountMap().at(source.getPtr()), 1u);
    EXPECT_EQ(song->audioSourceUseCountChangeState(), 1u);
    EXPECT_EQ(wrapper->documentCount(), 1);

    song->decrementAudioSourceUseCount(source);
    EXPECT_TRUE(song->audioSourceUseCountMap().empty());
    EXPECT_EQ(song->audioSourceUseCountChangeState(), 2u);
    EXPECT_EQ(wrapper->documentCount(), 0);
    // One decrement too many finds no entry and changes nothing, so the count cannot go below
    // zero.
    song->decrementAudioSourceUseCount(source);
    EXPECT_EQ(song->audioSourceUseCountChangeState(), 2u);

    // A song that goes away while it uses a source gives its use back.
    {
        const CLoopModelRef shortLived = testsong::makeSong();
        shortLived->incrementAudioSourceUseCount(source);
        EXPECT_EQ(wrapper->documentCount(), 1);
    }
    EXPECT_EQ(wrapper->documentCount(), 0);
}

TEST(Song, CountedSourcesStayAliveWhileCounted)
{
    const CLoopModelRef song = testsong::makeSong();
    IAudioSourceRef source(new CMemoryAudioSource(4, 2, 0));
    // The raw pointer serves as the map key after the last named reference is dropped. It is
    // dereferenced only once the assertion has shown that the entry is still there.
    const IMediaSource* key = source.getPtr();
    song->incrementAudioSourceUseCount(source);
    source = IAudioSourceRef();
    ASSERT_EQ(song->audioSourceUseCountMap().count(key), 1u);
    // One reference is left, the one the song holds for its count.
    EXPECT_EQ(key->GetRefCount(), 1);
}

TEST(Song, ConversionsNeedATempoMap)
{
    CLoopModel song;
    expectParamError([&] { song.beatsToSeconds(1); }, "Number of tempo steps is less than 1.");
    expectParamError([&] { song.secondsToBeats(1); }, "Number of tempo steps is less than 1.");
    expectParamError([&] { song.beatsToSecondsAtPosition(1, 2); }, "Number of tempo steps is less than 1.");
    expectParamError([&] { song.secondsToBeatsAtPosition(1, 2); }, "Number of tempo steps is less than 1.");
    // Tempo queries answer 0 without a map, where the conversions above throw.
    EXPECT_EQ(song.tempoAtBeat(1), 0.0f);
    EXPECT_EQ(song.tempoEventAtBeat(1), 0.0f);
    // These two calls have no map to act on and must simply return.
    song.updateTempoMap();
    song.setSuspendUpdatingMap(true);

    const CLoopModelRef withMap = testsong::makeSong({ { 0, 120 }, { 4, 140 } });
    // The ramp climbs 20 bpm over 4 beats, 5 per beat, so beat 2 has 130. The four beats last
    // 60/120 + 60/125 + 60/130 + 60/135 = 1.88598 seconds.
    EXPECT_EQ(withMap->tempoAtBeat(2), 130.0f);
    EXPECT_NEAR(withMap->beatsToSeconds(4), 1.88598291, 1e-8);
    withMap->setSuspendUpdatingMap(true);
    EXPECT_TRUE(withMap->getTempoMap()->getSuspendUpdatingMap());
}

TEST(Song, PartsThatOutliveTheSongForgetIt)
{
    CLoopModelRef song = testsong::makeSong();
    const auto [pattern, rowInstance] = testsong::addPattern(song);
    CRowRef row(new CRow());
    song->appendRow(row);
    CSequenceRef video(new CSequence());
    CVideoSectionRef section(new CVideoSection());
    CSequenceRef sound(new CSequence());
    section->setAudioSequence(sound);
    video->addObject(section);
    song->setVideoSequence(video);

    // Drops the last reference, which destroys the song while the parts are still held here. An
    // owning back-pointer would have kept the song alive, so it must be a plain pointer that the
    // song clears on its way out, down to nested parts such as the row instance and the sound
    // sequence.
    song = CLoopModelRef();
    EXPECT_EQ(pattern->getModel(), nullptr);
    EXPECT_EQ(rowInstance->getModel(), nullptr);
    EXPECT_EQ(row->getModel(), nullptr);
    EXPECT_EQ(video->getModel(), nullptr);
    EXPECT_EQ(sound->getModel(), nullptr);
}
