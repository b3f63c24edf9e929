// The audio-section row: what it draws (sections in order, selected ones last while the mouse
// is tracked, moved copies, time-slice and marquee feedback) and what presses and drags do
// (time slices, selecting and moving sections within their limits, trimming, the marquee),
// driven by synthetic mouse events; each announcement is made once.
#include <gtest/gtest.h>

#include "Document/PatternInstance.h"
#include "UI/Drawing/RecordingCanvas.h"
#include "Verdanel/Recording/Timeline/Rows/BasicAudioSectionRow.h"
#include "Verdanel/Recording/Timeline/Selection/BasicAudioSectionSelection.h"
#include "Verdanel/Recording/Timeline/Selection/BasicTimesliceSelection.h"
#include "Verdanel/Tests/TimelineFixture.h"
#include "Verdanel/Tests/TimelineMouse.h"
#include "Verdanel/VerdanelAppearance.h"

using namespace timelinetest;
using Kind = ui::RecordingCanvas::Kind;

namespace {

// A 400 x 400 timeline of four rows, 100 pixels each, at 20 pixels per beat, snapping to whole
// beats, with a host that records what it is told.
struct RowFixture : MouseFixture {
    explicit RowFixture(unsigned rows = 4, float pixelsPerBeat = 20.0f, double end = 0.0)
        : MouseFixture(400, 400, rows, end, pixelsPerBeat)
    {
    }

    BasicAudioSectionRow& row(unsigned index) { return *timeline->rowInstanceRows()[index]; }
    RowInstance* rowInstance(unsigned index) { return pattern->rowInstanceAtIndex(index); }
    static float x(double beat) { return static_cast<float>(beat * 20.0); }
    // In a row's selection bar, or in its sections' area.
    static float bar(unsigned row) { return 100.0f * row + 3.0f; }
    static float body(unsigned row) { return 100.0f * row + 50.0f; }

    std::vector<ui::Point> sectionNames()
    {
        ui::RecordingCanvas canvas;
        timeline->drawRect(canvas, timeline->bounds());
        std::vector<ui::Point> names;
        for (const auto& op : canvas.operationsOfKind(Kind::Text))
            names.push_back({ op.rect.x, op.rect.y });
        return names;
    }
    std::vector<bool> selectedFlags(unsigned row)
    {
        std::vector<bool> flags;
        for (std::uint32_t i = 0; i < rowInstance(row)->numberOfObjects(); ++i)
            flags.push_back(rowInstance(row)->objectAtIndex(i)->selected());
        return flags;
    }
};

TEST(SectionRowDrawing, DrawsItsSectionsInOrderAndTheSelectedOnesLastWhileTheMouseIsTracked)
{
    RowFixture f;
    f.addSection(0, 0.0, 4.0);
    f.addSection(0, 5.0, 4.0)->setSelected(true);
    f.addSection(0, 10.0, 4.0);
    // Names sit 3 pixels in, just below the selection bar.
    EXPECT_EQ(f.sectionNames(), (std::vector<ui::Point> { { 3, 8 }, { 103, 8 }, { 203, 8 } }));
    f.coordinator->setIsTrackingMouse(true);
    EXPECT_EQ(f.sectionNames(), (std::vector<ui::Point> { { 3, 8 }, { 203, 8 }, { 103, 8 } }));
}

TEST(SectionRowDrawing, ShowsTheSelectedSectionsOfTheRowADragComesFromMovedByItsBeats)
{
    RowFixture f;
    f.addSection(2, 4.0, 2.0)->setSelected(true);
    f.addSection(2, 8.0, 2.0);
    f.coordinator->setIsTrackingMouse(true);
    f.coordinator->setRowInstanceTrackingDelta(1);
    f.coordinator->setPositionTrackingDelta(2.0);
    // Row 2 keeps its unselected section; row 3 shows the selected one two beats later; row 0,
    // with no row above it, shows nothing.
    EXPECT_EQ(f.sectionNames(), (std::vector<ui::Point> { { 163, 208 }, { 123, 308 } }));
    f.coordinator->setRowInstanceTrackingDelta(0);
    f.coordinator->setPositionTrackingDelta(0.0);
    EXPECT_EQ(f.sectionNames(), (std::vector<ui::Point> { { 163, 208 }, { 83, 208 } }));
}

TEST(SectionRowDrawing, HighlightsATimeSliceOverItsRowsAndTintsTheMarquee)
{
    RowFixture f(4, 25.0f, 64.0);
    BasicTimeline& t = *f.timeline;
    Ref<BasicTimesliceSelection> slice(new BasicTimesliceSelection(f.rowInstance(0), 4.0));
    f.coordinator->setSelection(slice.get());
    const auto fills = [&](const QColor& color) {
        ui::RecordingCanvas canvas;
        t.drawRect(canvas, t.bounds());
        std::vector<ui::Rect> rects;
        for (const auto& op : canvas.operationsOfKind(Kind::Fill))
            if (op.color == color)
                rects.push_back(op.rect);
        return rects;
    };
    const QColor highlight = toQColor(LoopSelectionBarHighlightColor);
    EXPECT_TRUE(fills(highlight).empty());
    slice->setRangeFrom(4.0, 8.0);
    EXPECT_EQ(fills(highlight), (std::vector<ui::Rect> { { 100, 0, 100, 8 } }));
    EXPECT_EQ(fills(toQColor(LoopTimesliceSelectionTint)), (std::vector<ui::Rect> { { 100, 8, 100, 92 } }));
    // Reaching past the view, it is cut at the view's edges.
    slice->setRangeFrom(-2.0, 40.0);
    EXPECT_EQ(fills(highlight), (std::vector<ui::Rect> { { 0, 0, 400, 8 } }));

    // The marquee is drawn only while dragged, over what is already drawn.
    f.mouse.press(100, f.body(1));
    f.mouse.drag(200, f.body(1));
    EXPECT_EQ(fills(toQColor(LoopMarqueeTint)), (std::vector<ui::Rect> { { 100, 107, 100, 93 } }));
    // Scrolled out of view, it is not drawn.
    t.setHorizontalScrollPosition(20.0);
    EXPECT_TRUE(fills(toQColor(LoopMarqueeTint)).empty());
    f.mouse.release(200, f.body(1));
    t.setHorizontalScrollPosition(0.0);
    EXPECT_TRUE(fills(toQColor(LoopMarqueeTint)).empty());
}

TEST(SectionRowDrawing, RedrawsForTheEventsAHostSendsItAndChecksTheirObjects)
{
    RowFixture f;
    BasicAudioSectionRow& row = f.row(1);
    f.timeline->displayIfNeeded();
    row.didChangeBasicTimesliceSelectionNotification(foundation::Notification("slice", f.rowInstance(1)));
    EXPECT_TRUE(f.timeline->dirtyRegion().contains(QRect(0, 100, 400, 100)));
    EXPECT_FALSE(f.timeline->dirtyRegion().contains(QPoint(10, 10)));
    EXPECT_EQ(reasonOf([&] {
        row.didChangeBasicAudioSectionSelectionNotification(foundation::Notification("sections", f.rowInstance(0)));
    }),
        "Invalid parameter not satisfying: [aNotification object] == m_rowInstance");
    EXPECT_EQ(reasonOf([&] {
        row.didChangePatternSequenceNotification(foundation::Notification("sequence", f.rowInstance(1)));
    }),
        "Invalid parameter not satisfying: [aNotification object] == m_model");
    row.didChangePatternSequenceNotification(foundation::Notification("sequence", f.model.get()));
}

TEST(SectionRowMouse, ADragInTheSelectionBarMakesATimeSliceAnnouncedOnceAfterTheRelease)
{
    RowFixture f;
    PostCount sliced(BasicTimesliceSelectionChangedNotification);
    PostCount replaced(LoopTimelineSelectionDidChange);
    f.mouse.press(f.x(3.2), f.bar(1));
    f.mouse.drag(f.x(5.6), f.bar(1));
    f.mouse.drag(f.x(7.9), f.body(1));
    BasicTimesliceSelection* slice = f.coordinator->timesliceSelection();
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->range(), (BeatRange { 3, 8 }));
    EXPECT_EQ(sliced.count(), 0u);
    f.mouse.release(f.x(7.9), f.bar(1));
    ASSERT_EQ(sliced.count(), 1u);
    EXPECT_EQ(sliced.posted[0].object(), slice);
    EXPECT_EQ(replaced.count(), 1u);
    EXPECT_EQ(slice->rowInstances().size(), 1u);
    EXPECT_TRUE(slice->appliesToRowInstance(f.rowInstance(1)));
    EXPECT_TRUE(f.host->playheads.empty());

    // Shift in another row's bar: the slice takes in the rows between and its free end follows.
    f.mouse.press(f.x(10), f.bar(3), kShift);
    EXPECT_EQ(slice->range(), (BeatRange { 3, 10 }));
    f.mouse.drag(f.x(12.2), f.bar(3), kShift);
    f.mouse.release(f.x(12.2), f.bar(3), kShift);
    EXPECT_EQ(slice->range(), (BeatRange { 3, 12 }));
    EXPECT_EQ(slice->firstSelectedRowIndex(), 1u);
    EXPECT_EQ(slice->lastSelectedRowIndex(), 3u);
    EXPECT_EQ(sliced.count(), 2u);
    EXPECT_EQ(f.coordinator->timesliceSelection(), slice);

    // Command in the bar with a slice current does nothing at all.
    f.mouse.press(f.x(1), f.bar(0), kCommand);
    f.mouse.drag(f.x(2), f.bar(0), kCommand);
    f.mouse.release(f.x(2), f.bar(0), kCommand);
    EXPECT_EQ(f.coordinator->timesliceSelection(), slice);
    EXPECT_EQ(slice->range(), (BeatRange { 3, 12 }));
    EXPECT_EQ(sliced.count(), 2u);

    // A click without a range: no selection, and the host moves the playhead to the beat
    // clicked, not snapped.
    f.mouse.click(f.x(5.3), f.bar(2));
    EXPECT_EQ(f.coordinator->selection(), nullptr);
    ASSERT_EQ(f.host->playheads.size(), 1u);
    EXPECT_NEAR(f.host->playheads[0], 5.3, 1e-5);
    EXPECT_EQ(sliced.count(), 2u);
}

TEST(SectionRowMouse, ShiftAndCommandBelowTheBarExtendOrToggleTheTimeSlice)
{
    RowFixture f;
    AudioSection* section = f.addSection(3, 0.0, 4.0);
    f.mouse.press(f.x(3), f.bar(1));
    f.mouse.drag(f.x(8), f.bar(1));
    f.mouse.release(f.x(8), f.bar(1));
    BasicTimesliceSelection* slice = f.coordinator->timesliceSelection();
    ASSERT_TRUE(slice);

    f.mouse.click(f.x(12.3), f.body(1), kShift);
    EXPECT_EQ(slice->range(), (BeatRange { 3, 12 }));
    // Shift on a section of another row extends the slice to it, selecting no section.
    f.mouse.click(f.x(2), f.body(3), kShift);
    EXPECT_EQ(slice->lastSelectedRowIndex(), 3u);
    EXPECT_TRUE(slice->appliesToRowInstance(f.rowInstance(2)));
    EXPECT_FALSE(section->selected());
    EXPECT_EQ(f.coordinator->timesliceSelection(), slice);
    f.mouse.click(f.x(2), f.body(2), kCommand);
    EXPECT_FALSE(slice->appliesToRowInstance(f.rowInstance(2)));
    f.mouse.click(f.x(2), f.body(2), kCommand);
    EXPECT_TRUE(slice->appliesToRowInstance(f.rowInstance(2)));
}

TEST(SectionRowMouse, APressSelectsTheSectionUnderItAndMovesThePlayheadThereAfterTheRelease)
{
    RowFixture f;
    AudioSection* a = f.addSection(0, 0.0, 4.0);
    AudioSection* b = f.addSection(0, 4.0, 4.0);
    AudioSection* c = f.addSection(1, 0.0, 4.0);
    PostCount replaced(LoopTimelineSelectionDidChange);
    f.mouse.press(f.x(2), f.body(0));
    EXPECT_TRUE(a->selected());
    EXPECT_EQ(f.row(0).clickedSection(), a);
    EXPECT_EQ(f.timeline->clickedRowInstance(), f.rowInstance(0));
    EXPECT_TRUE(f.host->playheads.empty());
    f.mouse.release(f.x(2), f.body(0));
    EXPECT_EQ(f.host->playheads, (std::vector<double> { 2.0 }));
    EXPECT_EQ(f.row(0).clickedSection(), nullptr);
    EXPECT_EQ(replaced.count(), 1u);

    // On the beat where one section ends and the next starts: the next one, alone.
    f.mouse.click(f.x(4), f.body(0));
    EXPECT_EQ(f.selectedFlags(0), (std::vector<bool> { false, true }));
    // On the end beat of a section that nothing follows: that section.
    f.mouse.click(f.x(4), f.body(1));
    EXPECT_TRUE(c->selected());
    EXPECT_FALSE(b->selected());

    // A timeline that allows no section selection still drags and moves the playhead.
    f.coordinator->deselectAll();
    f.timeline->setAllowsSectionSelection(false);
    f.mouse.press(f.x(6), f.body(0));
    f.mouse.drag(f.x(9), f.body(0));
    EXPECT_EQ(f.coordinator->positionTrackingDelta(), 3.0);
    f.mouse.release(f.x(9), f.body(0));
    EXPECT_EQ(f.coordinator->selection(), nullptr);
    EXPECT_EQ(f.host->playheads.back(), 6.0);
    EXPECT_EQ(b->position(), 4.0);

    // Without section selection in the timeline a press on a section draws a marquee.
    f.timeline->setAllowsSectionSelection(true);
    f.timeline->setHasSectionSelection(false);
    f.timeline->layout();
    f.mouse.press(f.x(1), f.body(0));
    EXPECT_TRUE(f.row(0).isTrackingMarquee());
    f.mouse.release(f.x(1), f.body(0));
    EXPECT_FALSE(f.row(0).isTrackingMarquee());
}

TEST(SectionRowMouse, TheMarqueeSelectsWhatItCoversAndGivesBackWhatItLeaves)
{
    RowFixture f;
    for (const auto& [position, duration] :
        { std::pair { 0.0, 1.5 }, std::pair { 2.5, 1.0 }, std::pair { 4.0, 1.0 }, std::pair { 6.5, 1.0 } })
        f.addSection(0, position, duration);
    f.addSection(1, 3.0, 1.0);
    PostCount replaced(LoopTimelineSelectionDidChange);
    f.mouse.press(f.x(2), f.body(0));
    EXPECT_EQ(f.coordinator->selectionType(), kAudioSectionBasicSelection);
    f.mouse.drag(f.x(6), f.body(0));
    EXPECT_EQ(f.selectedFlags(0), (std::vector<bool> { false, true, true, false }));
    EXPECT_EQ(f.row(0).marqueeRange(), (BeatRange { 2, 6 }));
    // Back to beat 3: what it left gets its state back. Other rows are never touched.
    f.mouse.drag(f.x(3), f.body(1));
    f.mouse.release(f.x(3), f.body(1));
    EXPECT_EQ(f.selectedFlags(0), (std::vector<bool> { false, true, false, false }));
    EXPECT_EQ(f.selectedFlags(1), (std::vector<bool> { false }));
    EXPECT_EQ(replaced.count(), 1u);

    // With Shift the selection stays and the marquee toggles what it covers.
    f.mouse.press(f.x(2), f.body(0), kShift);
    f.mouse.drag(f.x(5.5), f.body(0), kShift);
    f.mouse.release(f.x(5.5), f.body(0), kShift);
    EXPECT_EQ(f.selectedFlags(0), (std::vector<bool> { false, false, true, false }));
    EXPECT_EQ(replaced.count(), 1u);
    // Without it a new empty selection starts.
    f.mouse.click(f.x(2), f.body(0));
    EXPECT_EQ(f.selectedFlags(0), (std::vector<bool> { false, false, false, false }));
    EXPECT_EQ(replaced.count(), 2u);
}

TEST(SectionRowMouse, ShiftSelectsTheRectangleUpToASectionAndCommandToggles)
{
    RowFixture f;
    AudioSection* first = f.addSection(0, 2.0, 2.0);
    AudioSection* inside = f.addSection(1, 2.5, 1.0);
    AudioSection* left = f.addSection(1, 0.5, 2.0);
    AudioSection* also = f.addSection(1, 5.0, 2.0);
    AudioSection* right = f.addSection(1, 7.5, 1.5);
    AudioSection* last = f.addSection(2, 6.0, 2.0);
    AudioSection* below = f.addSection(3, 3.0, 1.0);
    f.mouse.click(f.x(3), f.body(0));
    PostCount replaced(LoopTimelineSelectionDidChange);
    f.mouse.click(f.x(7), f.body(2), kShift);
    // Rows 0 to 2, beats 2 to 8: whole sections inside only.
    for (AudioSection* s : { first, inside, also, last })
        EXPECT_TRUE(s->selected()) << s->position();
    for (AudioSection* s : { left, right, below })
        EXPECT_FALSE(s->selected()) << s->position();
    EXPECT_EQ(replaced.count(), 0u);

    // Command toggles one section; a plain press on a selected one completes the rectangle.
    f.mouse.click(f.x(6), f.body(1), kCommand);
    EXPECT_FALSE(also->selected());
    // (A click by a section's left edge toggles it too, and trims nothing without a drag.)
    f.mouse.click(f.x(1), f.body(1), kCommand);
    EXPECT_TRUE(left->selected());
    f.mouse.click(f.x(1), f.body(1), kCommand);
    EXPECT_FALSE(left->selected());
    EXPECT_EQ(left->position(), 0.5);
    EXPECT_EQ(left->duration(), 2.0);
    f.mouse.click(f.x(3), f.body(0));
    EXPECT_TRUE(also->selected());
    EXPECT_EQ(replaced.count(), 0u);
}

TEST(SectionRowMouse, AMoveStopsAtBeatZeroAndAtThePatternsRowsAndChangesNothingInTheSong)
{
    RowFixture f;
    AudioSection* a = f.addSection(1, 2.0, 2.0);
    AudioSection* b = f.addSection(1, 6.0, 2.0);
    AudioSection* c = f.addSection(2, 4.0, 2.0);
    f.mouse.click(f.x(3), f.body(1));
    f.mouse.click(f.x(7), f.body(1), kShift);
    f.mouse.click(f.x(5), f.body(2), kCommand);
    ASSERT_TRUE(a->selected() && b->selected() && c->selected());
    PostCount replaced(LoopTimelineSelectionDidChange);
    PostCount sliced(BasicTimesliceSelectionChangedNotification);

    f.mouse.press(f.x(7), f.body(1));
    const auto& limits = f.row(1).trackingConstraints();
    EXPECT_EQ(limits.lowestPosition, 4.0);
    EXPECT_EQ(limits.lowestRowIndex, 0);
    EXPECT_EQ(limits.highestRowIndex, 2);
    // Five beats left: the first section reaches beat 0 after two.
    f.mouse.drag(f.x(2), f.body(1));
    EXPECT_EQ(f.coordinator->positionTrackingDelta(), -2.0);
    f.mouse.drag(f.x(8.6), f.body(1));
    EXPECT_EQ(f.coordinator->positionTrackingDelta(), 2.0);
    const struct {
        unsigned overRow;
        std::int32_t delta;
    } rows[] = { { 0, -1 }, { 2, 1 }, { 3, 1 }, { 1, 0 }, { 3, 0 } };
    for (const auto& r : rows) {
        f.mouse.drag(f.x(8.6), f.body(r.overRow));
        EXPECT_EQ(f.coordinator->rowInstanceTrackingDelta(), r.delta) << r.overRow;
    }
    EXPECT_TRUE(f.coordinator->isTrackingMouse());
    f.mouse.release(f.x(8.6), f.body(1));
    EXPECT_FALSE(f.coordinator->isTrackingMouse());
    EXPECT_EQ(f.coordinator->positionTrackingDelta(), 0.0);
    EXPECT_EQ(f.coordinator->rowInstanceTrackingDelta(), 0);
    EXPECT_EQ(a->position(), 2.0);
    EXPECT_EQ(b->position(), 6.0);
    EXPECT_EQ(c->position(), 4.0);
    EXPECT_EQ(replaced.count(), 0u);
    EXPECT_EQ(sliced.count(), 0u);

    // Off the grid, snapping still keeps the first section at or after beat 0.
    a->setPosition(2.7);
    f.mouse.press(f.x(7), f.body(1));
    f.mouse.drag(f.x(1), f.body(1));
    EXPECT_NEAR(f.coordinator->positionTrackingDelta(), -2.7, 1e-9);
    f.mouse.release(f.x(1), f.body(1));
}

TEST(SectionRowMouse, ThePressedSectionFollowsAViewScrollingUnderAStillPointer)
{
    PreferenceOverride rate(LoopTimelineAutoScrollRateKey, 0.05f);
    RowFixture f(4, 20.0f, 64.0);
    f.addSection(1, 4.0, 2.0);
    f.mouse.press(f.x(5), f.body(1));
    // Five pixels right of the view: a beat of scrolling per pass.
    f.mouse.drag(405, f.body(1));
    EXPECT_EQ(f.timeline->leftPosition(), 1.0);
    const double first = f.coordinator->positionTrackingDelta();
    f.clock.advance(0.06);
    EXPECT_EQ(f.timeline->leftPosition(), 2.0);
    EXPECT_EQ(f.coordinator->positionTrackingDelta(), first + 1.0);
    f.mouse.release(405, f.body(1));
}

TEST(SectionRowMouse, TrimmingTheLeftEdgeKeepsTheEndStopsAtBeatZeroAndRefusesUnderTwoPixels)
{
    PreferenceOverride margin(LoopAudioSectionGrowMarginKey, 12.0f);
    RowFixture f;
    AudioSection* section = f.addSection(0, 4.0, 4.0);
    section->setOffset(1.0);
    // Within the grow margin (12 pixels) of the left edge.
    f.mouse.press(f.x(4) + 5, f.body(0));
    EXPECT_TRUE(section->selected());
    f.mouse.drag(f.x(5) + 5, f.body(0));
    EXPECT_EQ(section->position(), 5.0);
    EXPECT_EQ(section->endPosition(), 8.0);
    f.mouse.drag(-40, f.body(0));
    EXPECT_EQ(section->position(), 0.0);
    EXPECT_EQ(section->endPosition(), 8.0);
    // At the end it would have no length: refused.
    f.mouse.drag(f.x(7.9), f.body(0));
    EXPECT_EQ(section->position(), 0.0);
    f.mouse.drag(f.x(7.25), f.body(0));
    EXPECT_EQ(section->position(), 7.0);
    EXPECT_EQ(section->duration(), 1.0);
    f.mouse.release(f.x(7.25), f.body(0));
    EXPECT_EQ(section->offset(), 1.0);
    EXPECT_EQ(f.rowInstance(0)->objectAtIndex(0), section);
    EXPECT_EQ(f.host->playheads.size(), 1u);

    // Further in, the same press moves instead.
    f.mouse.press(f.x(7.8), f.body(0));
    f.mouse.drag(f.x(9.8), f.body(0));
    EXPECT_EQ(f.coordinator->positionTrackingDelta(), 2.0);
    f.mouse.release(f.x(9.8), f.body(0));
    EXPECT_EQ(section->position(), 7.0);
}

TEST(SectionRowDrawing, GhostedRepeatsOfAPatternAreDrawnOverItsInstanceAndEndWithoutALength)
{
    RowFixture f;
    LoopPattern* verse = f.model->createPattern("Verse", 1);
    Ref<AudioSource> source = AudioSource::wrap(loop::IAudioSourceRef(
        new loop::CMemoryAudioSource(4.0, 2.0, loop::IAudioSource::kKindLoop, "file:///loops/Verse.aif")));
    Ref<AudioSection> section = AudioSection::create(source.get(), 0.0, 2.0);
    verse->rowInstanceAtIndex(0)->addObject(section.get());
    Ref<PatternInstance> instance = PatternInstance::create(verse, 4.0, 12.0);
    ui::RecordingCanvas canvas;
    f.timeline->drawRect(canvas, f.timeline->bounds());
    canvas.clear();
    f.row(0).drawGhostedSections(canvas, f.timeline->bounds(), instance.get(), 0.0);
    std::vector<float> names;
    for (const auto& op : canvas.operationsOfKind(Kind::Text)) {
        names.push_back(op.rect.x);
        EXPECT_EQ(op.color, toQColor(LoopGhostedAudioSectionNameAttributes.color));
    }
    // Every two beats of the pattern, from the instance's start to its end.
    EXPECT_EQ(names, (std::vector<float> { 83, 123, 163, 203, 243, 283 }));

    // A pattern of no length is shown once instead of forever.
    LoopPattern* empty = f.model->createPattern("Empty", 2);
    Ref<PatternInstance> nothing = PatternInstance::create(empty, 4.0, 12.0);
    canvas.clear();
    f.row(0).drawGhostedSections(canvas, f.timeline->bounds(), nothing.get(), 0.0);
    EXPECT_TRUE(canvas.operationsOfKind(Kind::Text).empty());
}

} // namespace
