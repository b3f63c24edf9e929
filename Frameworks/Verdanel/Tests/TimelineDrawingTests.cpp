// What the timeline and its rows draw, recorded operation by operation.
#include <gtest/gtest.h>

#include <cmath>

#include "UI/Drawing/RecordingCanvas.h"
#include "Verdanel/Recording/Timeline/Rows/BasicAudioSectionRow.h"
#include "Verdanel/Recording/Timeline/Rows/BasicBeatsRuler.h"
#include "Verdanel/Recording/Timeline/Rows/BasicSecondsRuler.h"
#include "Verdanel/Recording/Timeline/Rows/BasicTrackSeparatorRow.h"
#include "Verdanel/Recording/Timeline/Rows/RulerLabels.h"
#include "Verdanel/Tests/TimelineFixture.h"
#include "Verdanel/VerdanelAppearance.h"

using namespace timelinetest;
using Kind = ui::RecordingCanvas::Kind;

namespace {

// Matches the exact colour and keeps drawing order and repeats, so comparing the result with a
// list also checks how many lines were drawn and in what order.
std::vector<float> xOf(const std::vector<ui::RecordingCanvas::Operation>& operations, const QColor& color)
{
    std::vector<float> xs;
    for (const auto& operation : operations)
        if (operation.color == color)
            xs.push_back(operation.rect.x);
    return xs;
}

TEST(TrackSeparatorRow, CoversItsHeightWithTheFourTones)
{
    // The rows under test are built by hand and drawn directly; the timeline only supplies the
    // context they need.
    TimelineFixture f(300, 200, 1, 16.0, 20.0f);
    const QColor c1 = toQColor(LoopTrackSeparator1Color);
    const QColor c2 = toQColor(LoopTrackSeparator2Color);
    const QColor c3 = toQColor(LoopTrackSeparator3Color);
    const QColor c4 = toQColor(LoopTrackSeparator4Color);
    const struct {
        float height;
        // The list gives one colour for each pixel line from the top down. As the height shrinks
        // the third tone goes first, then the second, then the last; at height 5 the third tone is
        // repeated to fill the space.
        std::vector<QColor> colors;
    } cases[] = {
        { 5, { c1, c2, c3, c3, c4 } },
        { 3, { c1, c2, c4 } },
        { 2, { c1, c4 } },
        { 1, { c1 } },
        { 0, {} },
    };
    for (const auto& c : cases) {
        Ref<BasicTrackSeparatorRow> row(
            new BasicTrackSeparatorRow(f.timeline.get(), ui::Rect { 0, 40, 300, c.height }, false));
        ui::RecordingCanvas canvas;
        row->drawRect(canvas, ui::Rect { 0, 0, 300, 200 });
        EXPECT_EQ(canvas.paintColors(), c.colors) << c.height;
        const auto frames = canvas.operationsOfKind(Kind::Frame);
        // Each line is one pixel high and follows the one before it without a gap: a height of 5
        // gives lines at y 40, 41, 42, 43 and 44.
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].rect, (ui::Rect { 0, 40.0f + i, 300, 1 })) << c.height;
    }
}

TEST(TimelineRow, ScrollsWithTheTimelineAndIsHiddenOutsideItsScrollFrame)
{
    TimelineFixture f(300, 200, 1, 16.0, 20.0f);
    // Both rows start at y 250, below the 200-pixel timeline, and the tested area reaches down to
    // 400. The last argument, whether the row scrolls, is the one difference, so it alone decides
    // the two results.
    Ref<BasicTrackSeparatorRow> below(new BasicTrackSeparatorRow(f.timeline.get(), ui::Rect { 0, 250, 300, 20 }, true));
    EXPECT_FALSE(below->intersectsRect(ui::Rect { 0, 0, 300, 400 }));
    Ref<BasicTrackSeparatorRow> fixed(
        new BasicTrackSeparatorRow(f.timeline.get(), ui::Rect { 0, 250, 300, 20 }, false));
    EXPECT_TRUE(fixed->intersectsRect(ui::Rect { 0, 0, 300, 400 }));
    // A resize keeps everything but the width.
    f.timeline->setFrameSize(ui::Size { 500, 200 });
    // The row is told just the old size and has to take the new one from the timeline, so the
    // timeline must be resized first.
    below->resizeWithOldTimelineSize(ui::Size { 300, 200 });
    EXPECT_EQ(below->unscrolledFrame(), (ui::Rect { 0, 250, 500, 20 }));
}

TEST(AudioSectionRow, DrawsItsSelectionBarAtTheTop)
{
    // The two rows share 200 pixels, so the second starts at y 100. It holds no section, because
    // the fixture puts its loop in row 0, and nothing but the background and the bar is recorded.
    TimelineFixture f(300, 200, 2, 16.0, 20.0f);
    BasicAudioSectionRow* row = f.timeline->rowInstanceRows()[1];
    ASSERT_EQ(row->frame(), (ui::Rect { 0, 100, 300, 100 }));
    ui::RecordingCanvas canvas;
    row->drawRect(canvas, ui::Rect { 0, 0, 300, 200 });
    const auto& ops = canvas.operations();
    // One operation for the background and four for the bar; the indices below rely on this exact
    // count and order.
    ASSERT_EQ(ops.size(), 5u);
    // Destination-over paints beneath what the canvas already holds.
    EXPECT_EQ(ops[0].operation, ui::CompositeOperation::DestinationOver);
    EXPECT_EQ(ops[1].kind, Kind::Fill);
    EXPECT_EQ(ops[1].rect, (ui::Rect { 0, 100, 300, 7 }));
    EXPECT_EQ(ops[1].color, toQColor(LoopSelectionBarBackgroundColor));
    // The pattern is inset by one pixel at the top and the bottom of the 7-pixel bar: 101 to 106
    // inside 100 to 107.
    EXPECT_EQ(ops[2].rect, (ui::Rect { 0, 101, 300, 5 }));
    EXPECT_EQ(ops[2].color, toQColor(LoopSelectionBarBackgroundPattern));
    EXPECT_EQ(ops[3].kind, Kind::Frame);
    // The divider lies directly under the bar, at 100 + 7, and the shadow one pixel lower.
    EXPECT_EQ(ops[3].rect, (ui::Rect { 0, 107, 300, 1 }));
    EXPECT_EQ(ops[3].color, toQColor(LoopSelectionBarDividerColor));
    EXPECT_EQ(ops[4].rect, (ui::Rect { 0, 108, 300, 1 }));
    EXPECT_EQ(ops[4].color, toQColor(LoopSelectionBarShadowColor));
    row->setHasSelectionBar(false);
    // The canvas adds each drawing to the last one, so it is emptied before the counts are
    // compared. Without the bar its four operations go and one is left.
    canvas.clear();
    row->drawRect(canvas, ui::Rect { 0, 0, 300, 200 });
    EXPECT_EQ(canvas.operations().size(), 1u);
}

TEST(TimelineDrawing, DrawsBackgroundGridRowsMarkersEndAndPlayheadInOrder)
{
    // 400 pixels at 20 a beat show beats 0 to 20. The markers at 0 and 20 therefore lie on the two
    // edges, and the one at 21 would be at x 420.
    TimelineFixture f(400, 200, 1, 16.0, 20.0f);
    BasicTimeline& t = *f.timeline;
    t.setGridInterval(4.0);
    f.addMarker(0.0);
    f.addMarker(20.0);
    f.addMarker(21.0);
    t.setPlayhead(10.0);
    ui::RecordingCanvas canvas;
    t.drawRect(canvas, t.bounds());
    const auto& ops = canvas.operations();
    ASSERT_FALSE(ops.empty());
    // The background has to come first, or it would cover what is drawn before it.
    EXPECT_EQ(ops[0].rect, t.bounds());
    EXPECT_EQ(ops[0].color, toQColor(LoopTimelineBackgroundColor));
    const auto frames = canvas.operationsOfKind(Kind::Frame);
    // Grid lines every 4 beats, 2 pixels past either edge; markers on both edges of the
    // visible beats are drawn, one past them is not.
    EXPECT_EQ(xOf(frames, toQColor(LoopTimelineGridColor)), (std::vector<float> { 0, 80, 160, 240, 320, 400 }));
    EXPECT_EQ(xOf(frames, toQColor(LoopRecordMarkerLineColor)), (std::vector<float> { 0, 400 }));
    // The fixture's loop ends the pattern at beat 16, and 16 * 20 = 320.
    EXPECT_EQ(xOf(frames, toQColor(LoopEndOfPatternMarkerLineColor)), (std::vector<float> { 320 }));
    EXPECT_EQ(xOf(frames, toQColor(LoopPlayheadLineColor)), (std::vector<float> { 200 }));
    // The rows come between the grid and the marker lines, clipped to their frames.
    std::size_t clip = 0;
    // Finds the first clip, which marks where the rows begin; the assertion after it keeps a
    // drawing without any clip from being indexed past its end.
    while (clip < ops.size() && ops[clip].kind != Kind::Clip)
        ++clip;
    ASSERT_LT(clip, ops.size());
    EXPECT_EQ(ops[clip].rect, t.rows()[0]->frame());
    // The operation directly before the clip is left unchecked; the one before that has to be a
    // grid line, which shows that the grid was finished first.
    EXPECT_EQ(ops[clip - 2].color, toQColor(LoopTimelineGridColor));
    // The playhead is the last line drawn, so it lies over the grid, the markers and the end line.
    EXPECT_EQ(frames.back().color, toQColor(LoopPlayheadLineColor));
    // Without a ruler the playhead has no head.
    for (const auto& image : canvas.operationsOfKind(Kind::Image))
        EXPECT_NE(image.imageName, QStringLiteral("playhead"));

    // A narrower area: only its grid lines, and no end line when the end lies outside it.
    canvas.clear();
    // The next grid line would be at x 160, well past the 100-pixel area, and the end of the
    // pattern is at 320.
    t.drawRect(canvas, ui::Rect { 0, 0, 100, 200 });
    EXPECT_EQ(
        xOf(canvas.operationsOfKind(Kind::Frame), toQColor(LoopTimelineGridColor)), (std::vector<float> { 0, 80 }));
    EXPECT_TRUE(xOf(canvas.operationsOfKind(Kind::Frame), toQColor(LoopEndOfPatternMarkerLineColor)).empty());
    // A grid of no width is not drawn (and does not hang).
    t.setGridInterval(0.0);
    // With an interval of 0 a loop that steps from line to line would never advance, so the grid
    // has to be skipped as a whole.
    canvas.clear();
    t.drawRect(canvas, t.bounds());
    EXPECT_TRUE(xOf(canvas.operationsOfKind(Kind::Frame), toQColor(LoopTimelineGridColor)).empty());
}

TEST(TimelineDrawing, WithARulerThePlayheadHasItsHead)
{
    // The ruler is switched on through the fixture's hook, which runs before the timeline is bound
    // to the song.
    TimelineFixture f(400, 200, 1, 16.0, 20.0f, [](BasicTimeline& t) { t.setHasBeatRuler(true); });
    f.timeline->setPlayhead(10.0);
    ui::RecordingCanvas canvas;
    f.timeline->drawRect(canvas, f.timeline->bounds());
    const auto images = canvas.operationsOfKind(Kind::Image);
    ASSERT_FALSE(images.empty());
    const auto& head = images.back();
    EXPECT_EQ(head.imageName, QStringLiteral("playhead"));
    // The head is centred on the playhead's line, 10 beats * 20 pixels, and touches the top edge.
    EXPECT_EQ(head.rect.x + head.rect.width / 2.0f, 200.0f);
    EXPECT_EQ(head.rect.y, 0.0f);
}

TEST(Rulers, ChooseTheirIntervalsFromTheWidestLabel)
{
    // In each case the tick is no larger than d, the label interval is larger than d, and the
    // label interval is a whole multiple of the tick, so labels fall on ticks. For n 6 and d 0.8
    // that is a tick of 0.5 and a label at each sixth tick, 3 beats apart.
    const struct {
        unsigned n;
        double d, tick, label;
    } beats[] = {
        { 4, 1.0, 0.5, 2 },
        { 4, 0.1, 0.0625, 0.25 },
        { 4, 3, 2, 8 },
        { 4, 10, 8, 32 },
        { 3, 1.5, 1, 3 },
        { 3, 3, 3, 12 },
        { 6, 0.8, 0.5, 3 },
        { 5, 0.3, 0.25, 1 },
        { 5, 1.5, 1, 5 },
        { 5, 3, 2, 10 },
        { 4, 2.0, 1, 4 },
    };
    for (const auto& c : beats) {
        double tick = 0.0;
        double label = 0.0;
        ASSERT_TRUE(BasicBeatsRuler::computeIntervals(c.d, c.n, tick, label));
        EXPECT_EQ(tick, c.tick) << c.n << " " << c.d;
        EXPECT_EQ(label, c.label) << c.n << " " << c.d;
    }
    double tick = 0.0;
    double label = 0.0;
    // Zero and infinity allow no interval; the function reports this by returning false, so
    // callers must check the result before they use the two outputs.
    EXPECT_FALSE(BasicBeatsRuler::computeIntervals(0.0, 4, tick, label));
    EXPECT_FALSE(BasicBeatsRuler::computeIntervals(INFINITY, 4, tick, label));

    // Each interval leaves at least 60 pixels between labels. At 100 pixels a second, 1 s gives
    // 100 pixels where half a second would leave 50; at 1 pixel a second, 60 s gives exactly 60.
    const struct {
        double pixelsPerSecond, interval;
    } seconds[] = { { 1000, 0.1 }, { 300, 0.5 }, { 100, 1 }, { 50, 2 }, { 20, 5 }, { 5, 20 }, { 1, 60 } };
    for (const auto& c : seconds) {
        double interval = 0.0;
        ASSERT_TRUE(BasicSecondsRuler::computeInterval(c.pixelsPerSecond, 60.0, 54.0, interval));
        EXPECT_DOUBLE_EQ(interval, c.interval) << c.pixelsPerSecond;
    }
}

TEST(Rulers, LabelBarsBeatsAndClockTime)
{
    // Bars and beats count from 1: 6.5 beats are one full bar of 4 and 2.5 beats more, hence bar
    // 2, beat 3 and a fraction of 5.
    EXPECT_EQ(RulerLabels::beatsLabel(6.5, 4, 1.0, true), "2.3.5");
    EXPECT_EQ(RulerLabels::beatsLabel(6.0, 4, 1.0, true), "2.3.0");
    EXPECT_EQ(RulerLabels::beatsLabel(6.0, 4, 1.0, false), "2.3");
    // The third argument scales the position before it is split: 1.5 * 2 = 3 units, which is the
    // fourth unit of the first bar of six.
    EXPECT_EQ(RulerLabels::beatsLabel(1.5, 6, 2.0, false), "1.4");
    EXPECT_EQ(RulerLabels::secondsLabel(75.5, true), "0:01:15.5");
    EXPECT_EQ(RulerLabels::secondsLabel(0.05, true), "0:00:00.05");
    // 3725 s are 3600 + 2 * 60 + 5; minutes and seconds are padded to two digits and hours are
    // not.
    EXPECT_EQ(RulerLabels::secondsLabel(3725.0, false), "1:02:05");
    // Ten additions of 0.01 end a hair below 0.1 in binary floating point, so cutting off instead
    // of rounding would show 0.099.
    double hair = 0.0;
    for (int i = 0; i < 10; ++i)
        hair += 0.01;
    EXPECT_EQ(RulerLabels::secondsLabel(hair, true), "0:00:00.1");
    // The number is written with three digits and then loses its trailing zeros. Leading zeros
    // carry the value and stay: 50 becomes 050 and then 05. Zero keeps a single digit.
    const struct {
        int thousandths;
        const char* digits;
    } fractions[]
        = { { 0, "0" }, { 5, "005" }, { 62, "062" }, { 50, "05" }, { 500, "5" }, { 250, "25" }, { 125, "125" } };
    for (const auto& c : fractions)
        EXPECT_EQ(RulerLabels::fractionDigits(c.thousandths), c.digits);
}

} // namespace
