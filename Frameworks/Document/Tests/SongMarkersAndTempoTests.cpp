// Tempo changes inside a beat range, moving markers held in beats or seconds,
// and the markers a song takes from its movies and gives back.
#include <gtest/gtest.h>

#include <vector>

#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Plinthe/Sources/CMemoryVideoSource.h"
#include "Plinthe/Sources/VideoSource.h"
#include "Plinthe/Support/TimelineMarker.h"

using foundation::Ref;

namespace {

// A song whose tempo points are (beat, tempo) pairs after the one at beat 0.
Ref<LoopModel> songWithTempos(float startTempo, const std::vector<std::pair<double, float>>& points)
{
    Ref<LoopModel> song = LoopModel::create();
    Envelope* tempo = song->tempoEnvelope();
    static_cast<EnvelopePoint*>(tempo->objectAtIndex(0))->setValue(startTempo);
    for (const auto& [beat, value] : points) {
        Ref<EnvelopePoint> point = EnvelopePoint::create(beat, EnvelopePoint::kCurveLinear, value);
        tempo->addObject(point.get());
    }
    song->updateTempoMap();
    return song;
}

Ref<VideoSource> movieWithMarkers(const std::string& url, const std::vector<double>& seconds)
{
    Ref<VideoSource> movie
        = VideoSource::wrap(loop::IVideoSourceRef(new loop::CMemoryVideoSource(25.0, false, 60.0, url)));
    std::vector<Ref<TimelineMarker>> markers;
    for (double position : seconds) {
        Ref<TimelineMarker> marker = TimelineMarker::create(position, 1, "cue");
        marker->setURL(url);
        markers.push_back(marker);
    }
    movie->setMarkers(markers);
    return movie;
}

} // namespace

TEST(SongTempo, TempoChangeExistsInRange)
{
    // The range is judged from the point before its start to the point after its end.
    const struct {
        const char* label;
        std::vector<std::pair<double, float>> points;
        BeatRange range;
        bool expected;
    } cases[] = {
        { "a single point never changes", {}, { 2.0, 30.0 }, false },
        { "ramp towards a later point", { { 8.0, 140.0f } }, { 2.0, 6.0 }, true },
        { "range past a change, between equal points", { { 8.0, 140.0f }, { 16.0, 140.0f } }, { 10.0, 14.0 }, false },
        { "equal points, then a change beyond the range", { { 8.0, 120.0f }, { 16.0, 120.0f }, { 24.0, 90.0f } },
            { 2.0, 6.0 }, false },
        { "a change inside a long range", { { 8.0, 120.0f }, { 16.0, 90.0f }, { 24.0, 120.0f } }, { 2.0, 20.0 }, true },
        { "back to the first tempo still counts", { { 8.0, 140.0f }, { 16.0, 120.0f } }, { 2.0, 12.0 }, true },
    };
    for (const auto& c : cases) {
        Ref<LoopModel> song = songWithTempos(120.0f, c.points);
        EXPECT_EQ(song->tempoChangeExistsInRange(c.range), c.expected) << c.label;
    }
}

TEST(SongMarkers, MoveMarkerKeepsEachMarkersUnit)
{
    Ref<LoopModel> song = songWithTempos(120.0f, {}); // two beats a second
    Ref<TimelineMarker> beats = TimelineMarker::create(4.0, 0, "beats");
    Ref<TimelineMarker> seconds = TimelineMarker::create(3.0, 1, "seconds");
    song->addMarker(beats.get());
    song->addMarker(seconds.get());

    EXPECT_DOUBLE_EQ(song->markerPositionInBeats(seconds.get()), 6.0);
    song->moveMarker(beats.get(), 2.5);
    song->moveMarker(seconds.get(), -2.0);
    EXPECT_DOUBLE_EQ(beats->position(), 6.5);
    EXPECT_DOUBLE_EQ(seconds->position(), 2.0);
    EXPECT_DOUBLE_EQ(song->markerPositionInBeats(seconds.get()), 4.0);
    song->moveMarker(beats.get(), 0.0);
    EXPECT_DOUBLE_EQ(beats->position(), 6.5);
}

TEST(SongMarkers, MovieMarkersComeAndGoWithTheirMovieOnly)
{
    Ref<LoopModel> song = songWithTempos(120.0f, {});
    Ref<TimelineMarker> own = TimelineMarker::create(5.0, 0, "own");
    song->addMarker(own.get());
    Ref<VideoSource> first = movieWithMarkers("file:///movies/One.mov", { 1.0, 4.0 });
    Ref<VideoSource> second = movieWithMarkers("file:///movies/Two.mov", { 2.0 });

    song->addMarkersFromVideoSource(first.get());
    song->addMarkersFromVideoSource(second.get());
    ASSERT_EQ(song->numberOfMarkers(), 4u);
    // In position order among the song's own: 2 beats, 4 beats, 5 beats, 8 beats.
    EXPECT_EQ(song->markerAtIndex(2), own.get());

    song->removeMarkersFromVideoSource(first.get());
    ASSERT_EQ(song->numberOfMarkers(), 2u);
    EXPECT_EQ(song->markerAtIndex(0)->URL(), "file:///movies/Two.mov");
    EXPECT_EQ(song->markerAtIndex(1), own.get());

    // A movie with no markers in the song removes nothing.
    song->removeMarkersFromVideoSource(first.get());
    Ref<VideoSource> unmarked = movieWithMarkers("file:///movies/Three.mov", {});
    song->addMarkersFromVideoSource(unmarked.get());
    EXPECT_EQ(song->numberOfMarkers(), 2u);
}

// Markers added at once, as reading a song adds them, stand in the order adding them one by one gives:
// by position in beats (seconds markers through the tempo map), ties as given; into a song that holds
// markers already, too.
TEST(SongMarkers, MarkersAddedAtOnceStandWhereAddingThemOneByOnePutsThem)
{
    const struct {
        double position;
        std::int32_t unit;
    } markers[] = { { 8, 0 }, { 2, 1 }, { 4, 0 }, { 4, 0 }, { 0, 0 }, { 3, 1 }, { 8, 0 }, { 1, 0 } };
    for (const bool alreadyHolding : { false, true }) {
        SCOPED_TRACE(alreadyHolding ? "a song with markers" : "a song without markers");
        Ref<LoopModel> oneByOne = songWithTempos(90.0f, { { 4.0, 180.0f } });
        Ref<LoopModel> atOnce = songWithTempos(90.0f, { { 4.0, 180.0f } });
        if (alreadyHolding) {
            oneByOne->addMarker(TimelineMarker::create(4, 0, "there").get());
            atOnce->addMarker(TimelineMarker::create(4, 0, "there").get());
        }
        std::vector<Ref<TimelineMarker>> batch;
        int index = 0;
        for (const auto& marker : markers) {
            const std::string name = std::to_string(index++);
            oneByOne->addMarker(TimelineMarker::create(marker.position, marker.unit, name).get());
            batch.push_back(TimelineMarker::create(marker.position, marker.unit, name));
        }
        atOnce->addMarkers(batch);
        ASSERT_EQ(atOnce->numberOfMarkers(), oneByOne->numberOfMarkers());
        for (std::uint32_t i = 0; i < atOnce->numberOfMarkers(); ++i) {
            EXPECT_EQ(atOnce->markerAtIndex(i)->name(), oneByOne->markerAtIndex(i)->name()) << i;
            EXPECT_TRUE(atOnce->isMarkerInModel(atOnce->markerAtIndex(i)));
        }
    }
}
