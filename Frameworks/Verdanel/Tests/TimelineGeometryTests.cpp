// Conversions, quantisation and snapping, hit-testing and the row stack of the timeline.
#include <gtest/gtest.h>

#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopRow.h"
#include "UI/Events/KeyboardState.h"
#include "Verdanel/Recording/Timeline/Rows/BasicAudioSectionRow.h"
#include "Verdanel/Recording/Timeline/Rows/BasicBeatsRuler.h"
#include "Verdanel/Recording/Timeline/Rows/BasicMarkersRow.h"
#include "Verdanel/Recording/Timeline/Rows/BasicSecondsRuler.h"
#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"
#include "Verdanel/Tests/TimelineFixture.h"

using namespace timelinetest;

namespace {

// Holds the Command key for the life of the object.
struct CommandKeyHeld {
    // The override is global, so it must end with the scope or later tests would run with the key
    // held. Nesting two of these does not work, as the inner one clears the flags for both.
    CommandKeyHeld() { ui::KeyboardState::overrideModifierFlags(ui::Event::kCommandKeyMask); }
    ~CommandKeyHeld() { ui::KeyboardState::overrideModifierFlags(0); }
};

TEST(TimelineGeometry, ConvertsBetweenBeatsSecondsAndPixels)
{
    // The song is 64 beats long and 20 fit the view, which leaves room to scroll to beat 8.
    TimelineFixture f(400, 200, 1, 64.0, 20.0f);
    f.timeline->setHorizontalScrollPosition(8.0);
    BasicTimeline& t = *f.timeline;
    // The offsets below are measured from this left edge, so a wrong scroll position would make
    // them all fail for the wrong reason.
    ASSERT_EQ(t.leftPosition(), 8.0);
    // (10.5 - 8) * 20 = 50. Offsets take the scroll position into account, while durations further
    // down do not.
    EXPECT_FLOAT_EQ(t.beatsToHorizontalOffset(10.5), 50.0f);
    EXPECT_DOUBLE_EQ(t.horizontalOffsetToBeats(50.0f), 10.5);
    EXPECT_DOUBLE_EQ(t.visibleDuration(), 20.0);
    // Divisions are single precision: one pixel is the float nearest 0.05.
    EXPECT_EQ(t.pixelsToDuration(1.0f), static_cast<double>(1.0f / 20.0f));
    EXPECT_FLOAT_EQ(t.durationToPixels(2.5), 50.0f);
    // 120 BPM: a second is two beats, measured from the song's start.
    EXPECT_FLOAT_EQ(t.secondsToPixels(1.0), 40.0f);
    EXPECT_DOUBLE_EQ(t.pixelsToSeconds(40.0f), 1.0);
    // 5.25 s are 10.5 beats at this tempo, the same point as above.
    EXPECT_FLOAT_EQ(t.secondsToHorizontalOffset(5.25), 50.0f);
    EXPECT_DOUBLE_EQ(t.horizontalOffsetToSeconds(50.0f), 5.25);
    EXPECT_DOUBLE_EQ(t.positionFromEvent(*ui::Event::mouseEvent(ui::Event::Type::LeftMouseDown, { 50, 5 })), 10.5);
}

TEST(TimelineGeometry, QuantisesToTheNearestMultipleWithCommandInvertingSnapping)
{
    TimelineFixture f(400, 200, 1, 16.0, 20.0f);
    BasicTimeline& t = *f.timeline;
    struct Case {
        double time;
        double snapped;
    };
    // In steps of 0.25, 1.12 is 4.48 steps and goes down to 4, while 1.125 is exactly 4.5 and goes
    // up to 5. Below zero, -0.13 is -0.52 steps and goes to -1.
    const Case cases[] = { { 1.12, 1.0 }, { 1.125, 1.25 }, { 1.13, 1.25 }, { -0.13, -0.25 } };
    f.model->setSnapping(true);
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(t.quantizeTime(c.time, 0.25), c.snapped) << c.time;
    {
        // The key inverts the song's setting in both directions: with snapping on the times stay
        // as they are, and with snapping off they snap.
        CommandKeyHeld command;
        for (const Case& c : cases)
            EXPECT_DOUBLE_EQ(t.quantizeTime(c.time, 0.25), c.time) << c.time;
        f.model->setSnapping(false);
        for (const Case& c : cases)
            EXPECT_DOUBLE_EQ(t.quantizeTime(c.time, 0.25), c.snapped) << c.time;
    }
    // The key was released at the end of the block and snapping is still off, so the times pass
    // through again.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(t.quantizeTime(c.time, 0.25), c.time) << c.time;
    // A grid of no width leaves every time as it is.
    f.model->setSnapping(true);
    EXPECT_DOUBLE_EQ(t.quantizeTime(1.12, 0.0), 1.12);
}

TEST(TimelineGeometry, WithoutAQuantisationOfItsOwnTheSongSnapsToBars)
{
    SongFixture song(1, 16.0, 3);
    Ref<BasicTimeline> timeline(new BasicTimeline(ui::Size { 400, 200 }));
    timeline->bindToModel(song.model.get());
    timeline->bindToPattern(song.pattern);
    // A quantization of 0 means the song has none of its own, and the timeline falls back to one
    // bar, here 3 beats.
    song.model->setQuantization(0.0);
    EXPECT_DOUBLE_EQ(timeline->quantization(), 3.0);
    song.model->setQuantization(0.5);
    EXPECT_DOUBLE_EQ(timeline->quantization(), 0.5);
}

TEST(TimelineGeometry, SnapsToAMarkerOnlyWhenItIsStrictlyNearerThanTheGrid)
{
    TimelineFixture f(400, 200, 1, 16.0, 20.0f);
    BasicTimeline& t = *f.timeline;
    f.model->setSnapping(true);
    f.model->setSnapToMarkers(true);
    f.model->setQuantization(4.0);
    f.addMarker(6.0);
    // The marker at 6 is 0.5 away and the nearest grid line, 4, is 1.5 away.
    EXPECT_DOUBLE_EQ(t.quantizeTime(5.5), 6.0);
    // Marker and grid line are both 1 beat away, and a tie goes to the grid.
    EXPECT_DOUBLE_EQ(t.quantizeTime(5.0), 4.0);
    EXPECT_DOUBLE_EQ(t.quantizeTime(4.0), 4.0);
    f.model->setSnapToMarkers(false);
    EXPECT_DOUBLE_EQ(t.quantizeTime(5.5), 4.0);

    // Of two markers equally near, the one with the lower index.
    f.addMarker(8.0);
    // The search itself does not depend on the snap-to-markers setting, which is off at this
    // point.
    EXPECT_DOUBLE_EQ(t.findNearestSnappableItem(7.0), 6.0);
    EXPECT_DOUBLE_EQ(t.findNearestSnappableItem(7.5), 8.0);
    SongFixture empty(1);
    Ref<BasicTimeline> bare(new BasicTimeline(ui::Size { 400, 200 }));
    bare->bindToModel(empty.model.get());
    // With no marker to find, the time comes back unchanged.
    EXPECT_DOUBLE_EQ(bare->findNearestSnappableItem(7.0), 7.0);
}

TEST(TimelineLayout, StacksTheFixedRowsAndSharesTheRestAmongTheSectionRows)
{
    TimelineFixture f(600, 300, 3, 16.0, 20.0f, [](BasicTimeline& t) {
        t.setHasMarkerRow(true);
        t.setHasSecondRuler(true);
        t.setHasBeatRuler(true);
    });
    BasicTimeline& t = *f.timeline;
    // The fixed rows take 15 + 19 + 19 = 53 pixels. The other 247 are split among three rows and
    // rounded down to 82 each, which ends the last row at 299 and leaves one pixel over.
    const struct {
        float y, height;
        bool scrolls;
    } expected[] = { { 0, 15, false }, { 15, 19, false }, { 34, 19, false }, { 53, 82, true }, { 135, 82, true },
        { 217, 82, true } };
    ASSERT_EQ(t.rows().size(), 6u);
    for (std::size_t i = 0; i < t.rows().size(); ++i) {
        EXPECT_EQ(t.rows()[i]->frame(), (ui::Rect { 0, expected[i].y, 600, expected[i].height })) << i;
        EXPECT_EQ(t.rows()[i]->verticallyScrolls(), expected[i].scrolls) << i;
    }
    EXPECT_EQ(t.rows()[0].get(), t.markersRow());
    EXPECT_EQ(t.rows()[1].get(), static_cast<BasicTimelineRow*>(t.secondsRuler()));
    EXPECT_EQ(t.rows()[2].get(), static_cast<BasicTimelineRow*>(t.beatsRuler()));
    ASSERT_EQ(t.rowInstanceRows().size(), 3u);
    EXPECT_EQ(t.rowInstanceRows()[2]->rowInstance(), f.pattern->rowInstanceAtIndex(2));
    // The grid runs from below the marker row to the bottom.
    EXPECT_EQ(t.gridFrame(), (ui::Rect { 0, 15, 1, 285 }));
    EXPECT_EQ(t.verticalScrollContent(), (ui::Rect { 0, 53, 600, 246 }));

    // On a row boundary the lower row is hit; below the last row nothing is.
    EXPECT_EQ(t.pointToRow({ 10, 15 }), static_cast<BasicTimelineRow*>(t.secondsRuler()));
    // Just above the boundary at 135 the upper row is still hit.
    EXPECT_EQ(t.pointToRow({ 10, 134.9f }), t.rowInstanceRows()[0]);
    EXPECT_EQ(t.pointToRow({ 10, 135 }), t.rowInstanceRows()[1]);
    // This point falls in the pixel left over by the rounding, inside the timeline but below its
    // last row.
    EXPECT_EQ(t.pointToRow({ 10, 299.5f }), nullptr);

    // Turning a fixed row off leaves no such row; the grid then starts at the top.
    t.setHasMarkerRow(false);
    t.setHasSecondRuler(false);
    // Lays the rows out again before they are checked: the beat ruler and three section rows
    // remain.
    t.layout();
    EXPECT_EQ(t.markersRow(), nullptr);
    EXPECT_EQ(t.secondsRuler(), nullptr);
    EXPECT_EQ(t.rows().size(), 4u);
    EXPECT_EQ(t.gridFrame(), (ui::Rect { 0, 0, 1, 300 }));
}

TEST(TimelineLayout, SelectionBarsFollowTheFlags)
{
    // With a composite row the last row loses its selection bar; without section selection none of
    // the rows has one.
    const struct {
        bool composite;
        bool sectionSelection;
        std::vector<bool> bars;
    } cases[] = {
        { false, true, { true, true, true } },
        { true, true, { true, true, false } },
        { false, false, { false, false, false } },
    };
    for (const auto& c : cases) {
        TimelineFixture f(400, 300, 3, 16.0, 20.0f, [&](BasicTimeline& t) {
            t.setHasCompositeRow(c.composite);
            t.setHasSectionSelection(c.sectionSelection);
        });
        ASSERT_EQ(f.timeline->rows().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(f.timeline->rowInstanceRows()[i]->hasSelectionBar(), c.bars[i]) << i;
        // Three rows share 300 pixels in each case, so the bar takes its space from inside the row
        // and does not make it taller.
        EXPECT_EQ(f.timeline->rowInstanceRows()[0]->frame().height, 100.0f);
    }
}

TEST(TimelineLayout, APatternWithoutRowInstancesBuildsOnlyTheFixedRows)
{
    // The end has to be 0 here, because the fixture would otherwise add a section to row 0, which
    // this pattern does not have.
    TimelineFixture f(400, 300, 0, 0.0, 20.0f, [](BasicTimeline& t) { t.setHasBeatRuler(true); });
    ASSERT_EQ(f.timeline->rows().size(), 1u);
    EXPECT_TRUE(f.timeline->rowInstanceRows().empty());
    EXPECT_EQ(f.timeline->verticalScrollContent().height, -300.0f);
    EXPECT_EQ(f.timeline->visibleRowHeight(), 0.0f);
}

TEST(TimelineBinding, TheSamePatternKeepsZoomAndScrollAnotherResetsThem)
{
    TimelineFixture f(400, 200, 2, 64.0, 20.0f);
    BasicTimeline& t = *f.timeline;
    f.model->setPixelsPerBeat(40.0f);
    t.setHorizontalScrollPosition(10.0);
    t.setGridInterval(1.0);
    // The pattern is already bound, so zoom, scroll and grid set since the first binding must
    // survive.
    t.bindToPattern(f.pattern);
    EXPECT_EQ(t.pixelsPerBeat(), 40.0f);
    EXPECT_EQ(t.leftPosition(), 10.0);
    EXPECT_EQ(t.gridInterval(), 1.0);

    f.model->setTimeSignature({ 3, 4 });
    LoopPattern* other = f.model->createPattern("Other", 1);
    t.bindToPattern(other);
    EXPECT_EQ(t.leftPosition(), 0.0);
    // The new pattern starts with a grid of one bar in the song's present time signature, 3 beats,
    // and not with the old interval of 1.
    EXPECT_EQ(t.gridInterval(), 3.0);
    EXPECT_EQ(t.pattern(), other);

    SongFixture stranger(1);
    // A pattern must belong to the model the timeline is bound to; one from another song is
    // refused with this exact message.
    EXPECT_EQ(reasonOf([&] { t.bindToPattern(stranger.pattern); }),
        "Invalid parameter not satisfying: [pattern model] == m_model");
}

TEST(TimelineGeometry, APlayheadOnTheRightEdgeIsVisibleAndOnAWholePixel)
{
    TimelineFixture f(400, 200, 1, 64.0, 20.0f);
    BasicTimeline& t = *f.timeline;
    // 20 beats * 20 pixels put the playhead at x 400, equal to the width, and that still counts as
    // visible. At beat 20.01 it does not.
    t.setPlayhead(20.0);
    EXPECT_TRUE(t.playheadVisible());
    EXPECT_EQ(t.playheadFrame().x, 400.0f);
    t.setPlayhead(20.01);
    EXPECT_FALSE(t.playheadVisible());
    t.setPlayhead(3.0125);
    // 3.0125 * 20 = 60.25 rounds down to 60, while 3.025 gives 60.5 and rounds up to 61.
    EXPECT_EQ(t.playheadFrame().x, 60.0f);
    EXPECT_EQ(t.lineFrameAtBeat(3.025).x, 61.0f);
}

} // namespace

namespace {

TEST(TimelineInput, PressesAndReleasesFindTheirRow)
{
    TimelineFixture f(400, 300, 3, 16.0, 20.0f);
    BasicTimeline& t = *f.timeline;
    using Type = ui::Event::Type;
    // The three rows are 100 pixels high each, so y 150 lies in the second.
    t.dispatchMouseEvent(ui::Event::mouseEvent(Type::LeftMouseDown, { 10, 150 }));
    EXPECT_EQ(t.clickedRow(), t.rowInstanceRows()[1]);
    EXPECT_EQ(t.clickedPoint(), (ui::Point { 10, 150 }));
    // The press started a marquee: its release belongs to that drag.
    t.dispatchMouseEvent(ui::Event::mouseEvent(Type::LeftMouseUp, { 10, 150 }));
    EXPECT_EQ(t.clickedPoint(), (ui::Point { 10, 150 }));
    // The marquee has ended with the release before, so this one is handled on its own and sets
    // both row and point.
    t.dispatchMouseEvent(ui::Event::mouseEvent(Type::LeftMouseUp, { 20, 250 }));
    EXPECT_EQ(t.clickedRow(), t.rowInstanceRows()[2]);
    // A release over no row moves the point but keeps the row.
    t.dispatchMouseEvent(ui::Event::mouseEvent(Type::LeftMouseUp, { 20, 320 }));
    EXPECT_EQ(t.clickedRow(), t.rowInstanceRows()[2]);
    EXPECT_EQ(t.clickedPoint(), (ui::Point { 20, 320 }));
}

TEST(TimelineEvents, SongEventsRebuildOrRedrawTheTimeline)
{
    // The handlers are called directly with hand-made notifications, so each step shows the effect
    // of one handler.
    TimelineFixture f(400, 300, 2, 16.0, 20.0f);
    BasicTimeline& t = *f.timeline;
    using foundation::Notification;
    LoopRow* added = f.model->createRowWithName("Added", 2);
    t.didAddRowNotification(Notification("Did Add Row", added));
    EXPECT_EQ(t.rowInstanceRows().size(), 3u);
    f.model->removeRow(added);
    // Here the notification carries the model, whereas the one for an added row carries the row.
    t.didRemoveRowNotification(Notification("Did Remove Row", f.model.get()));
    EXPECT_EQ(t.rowInstanceRows().size(), 2u);

    // Redrawing empties the dirty region, so what it holds next comes from the following
    // notification alone.
    t.displayIfNeeded();
    t.didChangeTrackSequenceNotification(Notification("Track", f.model->rowAtIndex(1)));
    // Just the changed track's row is marked: the second of two rows that share 300 pixels.
    EXPECT_EQ(t.dirtyRegion(), QRegion(0, 150, 400, 150));
    SongFixture other(1);
    t.displayIfNeeded();
    // A row of another song leaves the timeline untouched, so that several open songs do not
    // redraw each other.
    t.didChangeTrackSequenceNotification(Notification("Track", other.model->rowAtIndex(0)));
    EXPECT_FALSE(t.needsDisplay());
    t.didChangeAudioSectionsNotification(Notification("Sections", f.model.get()));
    EXPECT_TRUE(t.needsDisplay());

    LoopPattern* second = f.model->createPattern("Second", 1);
    t.didSelectPatternNotification(Notification("Pattern", second));
    EXPECT_EQ(t.pattern(), second);
    // A pattern of another song is ignored here, unlike in bindToPattern, which refuses it with an
    // error.
    t.didSelectPatternNotification(Notification("Pattern", other.pattern));
    EXPECT_EQ(t.pattern(), second);

    // A tempo change moves seconds markers to their new beats and keeps the list in order.
    TimelineMarker* beats = f.addMarker(3.0);
    // At 120 BPM 2 s are beat 4, so this marker sorts after the one at beat 3.
    TimelineMarker* seconds = f.addMarker(2.0, kBasicSecondsMarkerUnit);
    ASSERT_EQ(f.model->markerAtIndex(1), seconds);
    EXPECT_EQ(reasonOf([&] { t.tempoDidChangeNotification(Notification("Tempo", other.model.get())); }),
        "Invalid parameter not satisfying: [aNotification object] == m_model");
    // At 60 BPM 2 s are beat 2, which now comes before beat 3, so the two markers must change
    // places in the list.
    f.model->tempoEnvelope()->envelopePointAtIndex(0)->setValue(60.0f);
    t.tempoDidChangeNotification(Notification("Tempo", f.model.get()));
    EXPECT_DOUBLE_EQ(f.model->markerPositionInBeats(seconds), 2.0);
    EXPECT_EQ(f.model->markerAtIndex(0), seconds);
    EXPECT_EQ(f.model->markerAtIndex(1), beats);
}

} // namespace
