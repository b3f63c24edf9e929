// Scrolling and zooming of the timeline: scroll limits, pixel shifts, scroller actions,
// autoscroll, zoom limits, zoom steps and the wheel.
#include <gtest/gtest.h>

#include <cmath>

#include "Verdanel/Recording/Timeline/Rows/BasicAudioSectionRow.h"
#include "Verdanel/Tests/TimelineFixture.h"

using namespace timelinetest;
using ui::Scroller;

namespace {

TEST(TimelineScrolling, ASongThatFitsDisablesAPlainScrollerButNotAZoomScroller)
{
    for (const bool zoomScroller : { false, true }) {
        TimelineFixture f(400, 200, 1, 16.0, 20.0f, {}, zoomScroller);
        EXPECT_DOUBLE_EQ(f.timeline->scrollableDuration(), 18.0);
        EXPECT_DOUBLE_EQ(f.timeline->visibleDuration(), 20.0);
        EXPECT_EQ(f.timeline->leftPosition(), 0.0);
        EXPECT_EQ(f.timeline->rightPosition(), 20.0);
        EXPECT_EQ(f.horizontal.isEnabled(), zoomScroller);
    }
    // Without a section in the first row even a zoom scroller is off.
    TimelineFixture empty(400, 200, 1, 0.0, 20.0f, {}, true);
    EXPECT_FALSE(empty.horizontal.isEnabled());
}

TEST(TimelineScrolling, ScrollsWithinTheSongAndShiftsThePixelsItKeeps)
{
    TimelineFixture f(400, 200, 1, 16.0, 40.0f);
    BasicTimeline& t = *f.timeline;
    EXPECT_DOUBLE_EQ(t.scrollableDuration(), 17.0);
    EXPECT_TRUE(f.horizontal.isEnabled());
    EXPECT_FLOAT_EQ(f.horizontal.knobProportion(), 10.0f / 17.0f);

    t.setHorizontalScrollPosition(12.0);
    EXPECT_EQ(t.leftPosition(), 7.0);
    EXPECT_EQ(t.rightPosition(), 17.0);
    EXPECT_FLOAT_EQ(f.horizontal.doubleValue(), 1.0f);
    t.setHorizontalScrollPosition(-3.0);
    EXPECT_EQ(t.leftPosition(), 0.0);

    // Two beats on: the image moves 80 pixels left and only the stripe it uncovered is redrawn.
    t.displayIfNeeded();
    const std::size_t shifts = t.imageShifts().size();
    t.setHorizontalScrollPosition(2.0);
    ASSERT_EQ(t.imageShifts().size(), shifts + 1);
    EXPECT_EQ(t.imageShifts().back(), (ui::Point { -80, 0 }));
    EXPECT_EQ(t.dirtyRegion(), QRegion(320, 0, 80, 200));
    // 280 pixels is still less than the width: shifted too.
    t.setHorizontalScrollPosition(0.0);
    t.displayIfNeeded();
    t.setHorizontalScrollPosition(7.0);
    EXPECT_EQ(t.imageShifts().back(), (ui::Point { -280, 0 }));
    EXPECT_EQ(t.dirtyRegion(), QRegion(120, 0, 280, 200));
    // Scrolling to where it is already does nothing.
    t.displayIfNeeded();
    t.setHorizontalScrollPosition(7.0);
    EXPECT_FALSE(t.needsDisplay());
}

TEST(TimelineScrolling, AJumpOfAWholeWidthRedrawsEverything)
{
    TimelineFixture f(400, 200, 1, 64.0, 40.0f);
    BasicTimeline& t = *f.timeline;
    const std::size_t shifts = t.imageShifts().size();
    t.setHorizontalScrollPosition(10.0);
    EXPECT_EQ(t.imageShifts().size(), shifts);
    EXPECT_EQ(t.dirtyRegion(), QRegion(0, 0, 400, 200));
}

TEST(TimelineScrolling, ScrollerPartsPageLineDragAndZoom)
{
    PreferenceOverride arrow(LoopHorizontalArrowScrollAmountKey, 16.0f);
    TimelineFixture f(400, 200, 1, 64.0, 20.0f, {}, true);
    BasicTimeline& t = *f.timeline;
    // 64 beats + 2 of room; 20 visible.
    const struct {
        double from;
        int part;
        float value;
        double to;
    } cases[] = {
        { 0.0, Scroller::IncrementPage, 0, 20.0 },
        { 30.0, Scroller::DecrementPage, 0, 10.0 },
        { 10.0, Scroller::IncrementLine, 0, 10.8 },
        { 10.0, Scroller::DecrementLine, 0, 9.2 },
        { 0.0, Scroller::Knob, 0.5f, 23.0 },
        { 5.0, Scroller::KnobSlot, 0, 5.0 },
        { 5.0, Scroller::NoPart, 0, 5.0 },
    };
    for (const auto& c : cases) {
        t.setHorizontalScrollPosition(c.from);
        f.horizontal.hit(c.part, c.value);
        EXPECT_NEAR(t.leftPosition(), c.to, 1e-6) << "part " << c.part;
    }
    // The zoom knob: the section (64 beats) shown at half the knob fills the width less 40
    // pixels; the position follows the scroller as the new zoom left it, so the left edge stays.
    f.horizontal.setKnobProportion(0.5f);
    f.horizontal.hit(Scroller::ZoomKnobRight, 0.0f);
    EXPECT_FLOAT_EQ(f.model->pixelsPerBeat(), 360.0f / 32.0f);
    EXPECT_NEAR(t.leftPosition(), 5.0, 1e-5);
    // Without a section in the first row the zoom parts do nothing.
    TimelineFixture empty(400, 200, 1, 0.0, 20.0f, {}, true);
    empty.horizontal.hit(Scroller::ZoomKnobLeft, 0.5f);
    EXPECT_EQ(empty.model->pixelsPerBeat(), 20.0f);
}

TEST(TimelineScrolling, VerticalScrollingStaysWithinTheRowsContent)
{
    // Two rows of round(247 / 2) = 124 pixels: one pixel more than fits.
    TimelineFixture f(400, 300, 2, 16.0, 20.0f, [](BasicTimeline& t) {
        t.setHasMarkerRow(true);
        t.setHasSecondRuler(true);
        t.setHasBeatRuler(true);
    });
    BasicTimeline& t = *f.timeline;
    EXPECT_TRUE(f.vertical.isEnabled());
    t.setVerticalScrollPosition(5.0f);
    EXPECT_EQ(t.verticalScrollPosition(), 1.0f);
    EXPECT_FLOAT_EQ(f.vertical.doubleValue(), 1.0f);
    EXPECT_EQ(t.rowInstanceRows()[0]->frame().y, 52.0f);
    EXPECT_EQ(t.rowInstanceRows()[0]->unscrolledFrame().y, 53.0f);
    f.vertical.hit(Scroller::DecrementPage);
    EXPECT_EQ(t.verticalScrollPosition(), 0.0f);

    TimelineFixture fits(400, 300, 3, 16.0, 20.0f);
    EXPECT_FALSE(fits.vertical.isEnabled());
}

TEST(TimelineAutoscroll, MovesFourPixelsPerPixelOutsideInWholeGridSteps)
{
    TimelineFixture f(400, 200, 1, 64.0, 20.0f);
    BasicTimeline& t = *f.timeline;
    auto at = [](float x) { return ui::Event::mouseEvent(ui::Event::Type::LeftMouseDragged, { x, 50 }); };
    f.model->setSnapping(true);
    f.model->setQuantization(1.0);
    EXPECT_FALSE(t.autoscroll(*at(399)));
    // 2 pixels out: 8 pixels, 0.4 beats, which snaps back to where it is.
    EXPECT_TRUE(t.autoscroll(*at(402)));
    EXPECT_EQ(t.leftPosition(), 0.0);
    // 3 pixels out: 0.6 beats, snapped to one beat.
    EXPECT_TRUE(t.autoscroll(*at(403)));
    EXPECT_EQ(t.leftPosition(), 1.0);
    f.model->setSnapping(false);
    EXPECT_TRUE(t.autoscroll(*at(-5)));
    EXPECT_EQ(t.leftPosition(), 0.0);
}

TEST(TimelineScrolling, BringsABeatIntoViewCentredWhenStoppedAndPagedWhenPlaying)
{
    TimelineFixture f(400, 200, 1, 128.0, 20.0f);
    BasicTimeline& t = *f.timeline;
    t.scrollBeatsIntoView(10.0);
    EXPECT_EQ(t.leftPosition(), 0.0);
    t.scrollBeatsIntoView(30.0);
    EXPECT_EQ(t.leftPosition(), 20.0);
    t.setHorizontalScrollPosition(0.0);
    f.coordinator->startTransport(nullptr);
    t.scrollBeatsIntoView(30.0);
    EXPECT_EQ(t.leftPosition(), 30.0);
    f.coordinator->stopTransport(nullptr);
}

TEST(TimelineZoom, StaysBetweenTheLimits)
{
    PreferenceOverride minimum(LoopMinimumPixelsPerBeatKey, 2.0f);
    TimelineFixture f(400, 200, 1, 16.0, 20.0f);
    BasicTimeline& t = *f.timeline;
    const struct {
        double asked;
        float limit;
        float stored;
    } cases[] = {
        { 20000.0, 0.0f, 11025.0f },
        { 0.5, 0.0f, 2.0f },
        { 20.0, 30.0f, 30.0f },
        { 40.0, 30.0f, 40.0f },
        { INFINITY, 0.0f, 11025.0f },
    };
    for (const auto& c : cases) {
        t.setMaxPixelsPerBeat(c.limit);
        t.setHorizontalZoom(c.asked);
        EXPECT_EQ(f.model->pixelsPerBeat(), c.stored) << c.asked;
        // Every timeline of the song follows.
        EXPECT_EQ(t.pixelsPerBeat(), c.stored);
        EXPECT_DOUBLE_EQ(t.beatsPerPixel(), static_cast<double>(1.0f / c.stored));
    }
    t.setMaxPixelsPerBeat(0.0f);
    t.setHorizontalZoom(NAN);
    EXPECT_EQ(f.model->pixelsPerBeat(), 11025.0f);
    t.changeHorizontalZoom(0.75f);
    EXPECT_EQ(f.model->pixelsPerBeat(), 250.0f);
}

TEST(TimelineZoom, StepsInAndOutAndTheWheelAccelerates)
{
    PreferenceOverride minimum(LoopMinimumPixelsPerBeatKey, 2.0f);
    PreferenceOverride factor(LoopHorizontalZoomFactorKey, 1.5f);
    TimelineFixture f(400, 200, 1, 16.0, 20.0f);
    BasicTimeline& t = *f.timeline;
    t.horizontalZoomIn();
    EXPECT_EQ(t.pixelsPerBeat(), 30.0f);
    // Out without a limit: straight to the lowest zoom and the start.
    t.setHorizontalScrollPosition(3.0);
    t.horizontalZoomOut();
    EXPECT_EQ(t.pixelsPerBeat(), 2.0f);
    EXPECT_EQ(t.leftPosition(), 0.0);
    // With a limit, out steps down until it reaches the limit.
    t.setHorizontalZoom(100.0);
    t.setMaxPixelsPerBeat(50.0f);
    t.horizontalZoomOut();
    EXPECT_FLOAT_EQ(t.pixelsPerBeat(), 100.0f / 1.5f);
    t.horizontalZoomOut();
    EXPECT_EQ(t.pixelsPerBeat(), 50.0f);
    t.setMaxPixelsPerBeat(0.0f);

    // A burst of +1 and +2 is one step of (3 - 1) x 0.15 + 1.5 = 1.8; -1 divides by 1.5.
    t.setHorizontalZoom(20.0);
    t.scrollWheel(ui::Event::scrollWheelEvent({ 10, 10 }, 3.0f));
    EXPECT_EQ(t.pixelsPerBeat(), 36.0f);
    t.scrollWheel(ui::Event::scrollWheelEvent({ 10, 10 }, -1.0f));
    EXPECT_EQ(t.pixelsPerBeat(), 24.0f);
}

TEST(TimelineZoom, ZoomingCentresTheFirstSelectedMarkerOrThePlayhead)
{
    PreferenceOverride factor(LoopHorizontalZoomFactorKey, 2.0f);
    TimelineFixture f(400, 200, 1, 128.0, 20.0f, [](BasicTimeline& t) { t.setHasMarkerSelection(true); });
    BasicTimeline& t = *f.timeline;
    t.setPlayhead(40.0);
    t.horizontalZoomIn();
    // 40 ppb: 10 beats visible, the playhead in the middle.
    EXPECT_EQ(t.leftPosition(), 35.0);
    f.coordinator->selectMarker(f.addMarker(60.0), false);
    t.horizontalZoomIn();
    EXPECT_EQ(t.leftPosition(), 57.5);
    // Playing, the marker becomes the left edge.
    f.coordinator->startTransport(nullptr);
    t.horizontalZoomIn();
    f.coordinator->stopTransport(nullptr);
    EXPECT_EQ(t.leftPosition(), 60.0);
}

} // namespace
