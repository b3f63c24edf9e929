// The markers row under the mouse: a click makes a marker that the same press drags, presses
// select (alone, added, toggled), drags move every selected marker by one snapped amount and
// announce it once, dragging out of the row removes markers until they come back, and titles
// fit the room before the next marker.
#include <gtest/gtest.h>

#include "UI/Drawing/RecordingCanvas.h"
#include "Verdanel/Recording/Timeline/Rows/BasicMarkersRow.h"
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"
#include "Verdanel/Tests/TimelineFixture.h"
#include "Verdanel/Tests/TimelineMouse.h"

using namespace timelinetest;
using Kind = ui::RecordingCanvas::Kind;

namespace {

// A 16-beat song at 20 pixels per beat, 120 BPM, snapping to whole beats, under a markers row
// of 15 pixels whose 11 x 12 marker images stand on its bottom edge.
struct MarkerFixture : MouseFixture {
    explicit MarkerFixture(bool markerSelection = true)
        : MouseFixture(400, 200, 1, 16.0, 20.0f, [=](BasicTimeline& t) {
            t.setHasMarkerRow(true);
            t.setHasMarkerSelection(markerSelection);
        })
    {
    }

    BasicMarkersRow& row() { return *timeline->markersRow(); }
    static float x(double beat) { return static_cast<float>(beat * 20.0); }
    static constexpr float kInRow = 10.0f;
    std::vector<TimelineMarker*> selected() const
    {
        std::vector<TimelineMarker*> markers;
        if (BasicMarkerSelection* selection = coordinator->markerSelection())
            for (const auto& marker : selection->markers())
                markers.push_back(marker.get());
        return markers;
    }
};

TEST(MarkersRowMouse, AClickMakesABlueMarkerThatTheSamePressDrags)
{
    MarkerFixture f;
    PostCount changed(BasicMarkerDidChangeNotification);
    f.mouse.press(f.x(4.3), f.kInRow);
    ASSERT_EQ(f.model->numberOfMarkers(), 1u);
    TimelineMarker* marker = f.model->markerAtIndex(0);
    EXPECT_EQ(f.host->created, (std::vector<TimelineMarker*> { marker }));
    EXPECT_EQ(marker->markerUnit(), kBasicBeatsMarkerUnit);
    EXPECT_EQ(marker->displayType(), kBasicBlueMarkerDisplayType);
    EXPECT_NEAR(marker->position(), 4.3, 1e-5);
    EXPECT_EQ(f.selected(), (std::vector<TimelineMarker*> { marker }));
    f.mouse.drag(f.x(6.2), f.kInRow);
    EXPECT_DOUBLE_EQ(marker->position(), 6.0);
    EXPECT_EQ(changed.count(), 0u);
    f.mouse.release(f.x(6.2), f.kInRow);
    ASSERT_EQ(changed.count(), 1u);
    EXPECT_EQ(changed.posted[0].object(), f.model.get());
    EXPECT_EQ(std::any_cast<Ref<TimelineMarker>>(changed.posted[0].userInfo().at("Marker")).get(), marker);

    // Refused by the host, a double click, or at the song's end: nothing is made.
    f.host->allowsCreation = false;
    f.mouse.click(f.x(9), f.kInRow);
    f.host->allowsCreation = true;
    f.mouse.press(f.x(10), f.kInRow, 0, 2);
    f.mouse.release(f.x(10), f.kInRow);
    f.mouse.click(f.x(16.5), f.kInRow);
    EXPECT_EQ(f.model->numberOfMarkers(), 1u);
    EXPECT_EQ(f.selected(), (std::vector<TimelineMarker*> { marker }));
    EXPECT_EQ(changed.count(), 1u);
}

TEST(MarkersRowMouse, SelectedMarkersMoveTogetherAndModifiersToggleThem)
{
    MarkerFixture f;
    TimelineMarker* two = f.addMarker(2.0);
    TimelineMarker* five = f.addMarker(5.0);
    TimelineMarker* nine = f.addMarker(9.0);
    f.coordinator->selectMarker(two, false);
    f.coordinator->selectMarker(five, true);
    PostCount changed(BasicMarkerDidChangeNotification);

    // A press on a selected marker keeps the selection: both move by the same snapped beat.
    f.mouse.press(f.x(5), f.kInRow);
    f.mouse.drag(f.x(6.4), f.kInRow);
    f.mouse.release(f.x(6.4), f.kInRow);
    EXPECT_EQ(two->position(), 3.0);
    EXPECT_EQ(five->position(), 6.0);
    EXPECT_EQ(nine->position(), 9.0);
    EXPECT_EQ(changed.count(), 1u);

    // Shift on a selected marker takes it out, and nothing is dragged.
    f.mouse.press(f.x(6), f.kInRow, kShift);
    f.mouse.drag(f.x(8), f.kInRow, kShift);
    f.mouse.release(f.x(8), f.kInRow, kShift);
    EXPECT_EQ(f.selected(), (std::vector<TimelineMarker*> { two }));
    EXPECT_EQ(five->position(), 6.0);
    // Command on an unselected one adds it and drags the selection.
    f.mouse.press(f.x(9), f.kInRow, kCommand);
    f.mouse.drag(f.x(10), f.kInRow, kCommand);
    f.mouse.release(f.x(10), f.kInRow, kCommand);
    EXPECT_EQ(f.selected(), (std::vector<TimelineMarker*> { two, nine }));
    EXPECT_EQ(two->position(), 4.0);
    EXPECT_EQ(nine->position(), 10.0);
    EXPECT_EQ(changed.count(), 2u);

    // A press and release without motion announces nothing; any motion does, even when the
    // snapped markers stay where they were.
    f.mouse.click(f.x(10), f.kInRow);
    EXPECT_EQ(changed.count(), 2u);
    f.mouse.press(f.x(10), f.kInRow);
    f.mouse.drag(f.x(10.2), f.kInRow);
    f.mouse.release(f.x(10), f.kInRow);
    EXPECT_EQ(nine->position(), 10.0);
    EXPECT_EQ(changed.count(), 3u);
}

TEST(MarkersRowMouse, DraggedOutOfTheRowMarkersLeaveTheSongUntilTheyComeBack)
{
    MarkerFixture f;
    TimelineMarker* two = f.addMarker(2.0);
    TimelineMarker* five = f.addMarker(5.0);
    f.coordinator->selectMarker(two, false);
    f.coordinator->selectMarker(five, true);
    PostCount changed(BasicMarkerDidChangeNotification);

    f.mouse.press(f.x(5), f.kInRow);
    f.mouse.drag(f.x(7), 60);
    EXPECT_EQ(f.model->numberOfMarkers(), 0u);
    EXPECT_TRUE(f.host->removed.empty());
    // Back in the row they return where the pointer is.
    f.mouse.drag(f.x(7), f.kInRow);
    ASSERT_EQ(f.model->numberOfMarkers(), 2u);
    EXPECT_EQ(two->position(), 4.0);
    EXPECT_EQ(five->position(), 7.0);
    // Released above the row: each reported once, set back to where it was, unselected.
    f.mouse.drag(f.x(7), -5);
    f.mouse.release(f.x(7), -5);
    EXPECT_EQ(f.model->numberOfMarkers(), 0u);
    EXPECT_EQ(f.host->removed, (std::vector<TimelineMarker*> { two, five }));
    EXPECT_EQ(two->position(), 2.0);
    EXPECT_EQ(five->position(), 5.0);
    EXPECT_TRUE(f.selected().empty());
    EXPECT_EQ(changed.count(), 1u);

    // A host that keeps its markers keeps them in the song.
    f.model->addMarker(two);
    f.host->allowsRemoval = false;
    f.mouse.press(f.x(2), f.kInRow);
    f.mouse.drag(f.x(2), 60);
    f.mouse.release(f.x(2), 60);
    EXPECT_TRUE(f.model->isMarkerInModel(two));
    EXPECT_EQ(f.host->removed.size(), 2u);
}

TEST(MarkersRowMouse, SecondsMarkersKeepTheirUnitAndTheStartAndMovieMarkersStay)
{
    MarkerFixture f;
    // 2.5 seconds is beat 5 at 120 BPM.
    TimelineMarker* seconds = f.addMarker(2.5, kBasicSecondsMarkerUnit);
    f.mouse.press(f.x(5), f.kInRow);
    EXPECT_EQ(f.coordinator->selectionType(), kSecondsBasicMarkerSelection);
    f.mouse.drag(f.x(7), f.kInRow);
    f.mouse.release(f.x(7), f.kInRow);
    EXPECT_EQ(seconds->markerUnit(), kBasicSecondsMarkerUnit);
    EXPECT_DOUBLE_EQ(seconds->position(), 3.5);

    TimelineMarker* start = f.addMarker(0.0);
    f.coordinator->deselectAll();
    f.mouse.press(1, f.kInRow);
    f.mouse.drag(f.x(2), f.kInRow);
    f.mouse.release(f.x(2), f.kInRow);
    EXPECT_EQ(f.coordinator->selection(), nullptr);
    EXPECT_EQ(f.row().clickedMarker(), start);
    EXPECT_EQ(start->position(), 0.0);

    TimelineMarker* movie = f.addMarker(12.0);
    movie->setURL("file:///clips/take.mov");
    f.mouse.press(f.x(12), f.kInRow);
    f.mouse.drag(f.x(13), f.kInRow);
    f.mouse.release(f.x(13), f.kInRow);
    EXPECT_EQ(f.selected(), (std::vector<TimelineMarker*> { movie }));
    EXPECT_EQ(movie->position(), 12.0);
}

TEST(MarkersRowMouse, WithoutMarkerSelectionAPressOnlyShowsThePlayheadThere)
{
    MarkerFixture f(false);
    f.coordinator->setSelection(
        Ref<BasicMarkerSelection>(new BasicMarkerSelection(f.model.get(), f.addMarker(3.0))).get());
    f.mouse.click(f.x(4.3), f.kInRow);
    EXPECT_EQ(f.coordinator->selection(), nullptr);
    EXPECT_EQ(f.timeline->playhead(), 4.0);
    EXPECT_TRUE(f.host->playheads.empty());
    EXPECT_EQ(f.model->numberOfMarkers(), 1u);
}

TEST(MarkersRowDrawing, TitlesFitTheRoomBeforeTheNextMarker)
{
    MarkerFixture f;
    f.model->setShowMarkerTitle(true);
    f.addMarker(2.0, kBasicBeatsMarkerUnit, "Introduction");
    f.addMarker(5.0, kBasicBeatsMarkerUnit, "Verse");
    // The next image begins within this one's width and 2 pixels: no title.
    f.addMarker(10.0, kBasicBeatsMarkerUnit, "Cut");
    f.addMarker(10.6, kBasicBeatsMarkerUnit, "Chorus");
    ui::RecordingCanvas canvas;
    f.timeline->drawRect(canvas, f.timeline->bounds());
    std::vector<QString> titles;
    for (const auto& op : canvas.operationsOfKind(Kind::Text))
        if (op.rect.y < 15.0f)
            titles.push_back(op.text);
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_TRUE(titles[0].startsWith(QStringLiteral("Intro")));
    EXPECT_TRUE(titles[0].endsWith(QChar(0x2026)));
    EXPECT_EQ(titles[1], QStringLiteral("Verse"));
    EXPECT_EQ(titles[2], QStringLiteral("Chorus"));
}

} // namespace
