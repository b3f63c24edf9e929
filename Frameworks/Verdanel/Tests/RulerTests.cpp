// The rulers drawn at several zoom levels (ticks, bar.beat and clock labels, fractions when
// zoomed in) and under the mouse: the playhead's head drags the playhead, a press elsewhere
// jumps it, and the beats ruler's end marker only drops the selection without a host's drag.
#include <gtest/gtest.h>

#include "UI/Drawing/RecordingCanvas.h"
#include "Verdanel/Recording/Timeline/Rows/BasicBeatsRuler.h"
#include "Verdanel/Recording/Timeline/Rows/BasicSecondsRuler.h"
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"
#include "Verdanel/Tests/TimelineFixture.h"
#include "Verdanel/Tests/TimelineMouse.h"
#include "Verdanel/VerdanelAppearance.h"

using namespace timelinetest;
using Kind = ui::RecordingCanvas::Kind;

namespace {

struct Label {
    float x;
    QString text;
    bool operator==(const Label&) const = default;
};

[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const Label& label)
{
    return out << label.x << " " << label.text.toStdString();
}

std::vector<Label> labelsOf(const ui::RecordingCanvas& canvas, std::size_t most = 5)
{
    std::vector<Label> labels;
    for (const auto& op : canvas.operationsOfKind(Kind::Text))
        if (labels.size() < most)
            labels.push_back({ op.rect.x - 3.0f, op.text });
    return labels;
}

// The heights of the ticks drawn in the dark tick colour, in order.
std::vector<float> tickHeights(const ui::RecordingCanvas& canvas, const QColor& dark)
{
    std::vector<float> heights;
    for (const auto& op : canvas.operationsOfKind(Kind::Frame))
        if (op.color == dark)
            heights.push_back(op.rect.height);
    return heights;
}

TEST(RulerDrawing, TheBeatsRulerLabelsBarsAndBeatsAtEachZoom)
{
    PreferenceOverride minimum(LoopMinimumPixelsPerBeatKey, 0.5f);
    TimelineFixture f(400, 200, 1, 64.0, 20.0f, [](BasicTimeline& t) { t.setHasBeatRuler(true); });
    BasicTimeline& t = *f.timeline;
    BasicBeatsRuler& ruler = *t.beatsRuler();
    // The zooms at which the widest label covers 1, 0.1 and 10 beats.
    const float widest = BasicTimeline::textCell().widthOfString(QStringLiteral("888.4.0"));
    const struct {
        double beatsUnderLabel, tick, label;
        std::vector<QString> texts;
    } zooms[] = {
        { 1.0, 0.5, 2.0, { "1.1", "1.3", "2.1", "2.3", "3.1" } },
        { 0.1, 0.0625, 0.25, { "1.1.0", "1.1.25", "1.1.5", "1.1.75", "1.2.0" } },
        { 10.0, 8.0, 32.0, { "1.1", "9.1", "17.1", "25.1" } },
    };
    for (const auto& z : zooms) {
        t.setHorizontalZoom(widest / z.beatsUnderLabel);
        EXPECT_EQ(ruler.tickInterval(), z.tick) << z.beatsUnderLabel;
        EXPECT_EQ(ruler.labelInterval(), z.label) << z.beatsUnderLabel;
        EXPECT_EQ(t.gridInterval(), z.tick);
        ui::RecordingCanvas canvas;
        ruler.drawRect(canvas, t.bounds());
        const std::vector<Label> labels = labelsOf(canvas);
        ASSERT_EQ(labels.size(), z.texts.size()) << z.beatsUnderLabel;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(labels[i].text, z.texts[i]);
            EXPECT_FLOAT_EQ(labels[i].x, t.beatsToHorizontalOffset(z.label * i));
        }
        // Long ticks at labels, short ones between.
        const std::vector<float> heights = tickHeights(canvas, toQColor(LoopBeatsRulerDarkTickColor));
        ASSERT_GE(heights.size(), 3u);
        EXPECT_EQ(heights[0], 5.0f);
        EXPECT_EQ(heights[1], 3.0f);
    }

    // A ruler drawn before any zoom change chooses its intervals first.
    Ref<BasicBeatsRuler> fresh(new BasicBeatsRuler(&t, ui::Rect { 0, 0, 400, 19 }));
    EXPECT_EQ(fresh->labelInterval(), 0.0);
    ui::RecordingCanvas canvas;
    fresh->drawRect(canvas, t.bounds());
    EXPECT_GT(fresh->labelInterval(), 0.0);
    EXPECT_FALSE(canvas.operationsOfKind(Kind::Text).empty());
}

TEST(RulerDrawing, TheSecondsRulerLabelsClockTimeAtEachZoomAndStopsBeforeTheEnd)
{
    PreferenceOverride minimum(LoopMinimumPixelsPerBeatKey, 0.5f);
    TimelineFixture f(400, 200, 1, 64.0, 20.0f, [](BasicTimeline& t) { t.setHasSecondRuler(true); });
    BasicTimeline& t = *f.timeline;
    BasicSecondsRuler& ruler = *t.secondsRuler();
    const ui::TextAttributes& cell = BasicTimeline::textCell();
    const float widest = cell.widthOfString(QStringLiteral("999:99:99.99"));
    const float whole = 1.2f * cell.widthOfString(QStringLiteral("999:99:99"));
    // At 120 BPM a second is two beats.
    const struct {
        float pixelsPerSecond;
        double interval;
        int ticks;
        std::vector<QString> texts;
    } zooms[] = {
        { 2.0f * widest, 1.0, 10, { "0:00:00", "0:00:01", "0:00:02" } },
        { 10.0f * widest, 0.2, 10, { "0:00:00.0", "0:00:00.2", "0:00:00.4" } },
        { whole / 15.0f, 20.0, 10, { "0:00:00", "0:00:20", "0:00:40" } },
    };
    for (const auto& z : zooms) {
        t.setHorizontalZoom(z.pixelsPerSecond / 2.0f);
        EXPECT_DOUBLE_EQ(ruler.labelInterval(), z.interval) << z.pixelsPerSecond;
        EXPECT_EQ(ruler.tickCount(), z.ticks);
        EXPECT_EQ(ruler.usesPrecisionLabels(), z.interval < 1.0);
        ui::RecordingCanvas canvas;
        ruler.drawRect(canvas, t.bounds());
        const std::vector<Label> labels = labelsOf(canvas, 3);
        ASSERT_EQ(labels.size(), 3u);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(labels[i].text, z.texts[i]);
            EXPECT_NEAR(labels[i].x, t.secondsToHorizontalOffset(z.interval * i), 1e-3);
        }
    }

    // Five whole seconds drawn: the last tick comes before the fifth second, while a beats
    // ruler draws the tick on its last beat.
    t.setHorizontalZoom(64.0);
    ASSERT_EQ(ruler.labelInterval(), 1.0);
    ui::RecordingCanvas canvas;
    ruler.drawRect(canvas, ui::Rect { 0, 0, 640, 19 });
    const auto ticks = canvas.operationsOfKind(Kind::Frame);
    EXPECT_LT(ticks.back().rect.x, 640.0f);
    EXPECT_EQ(labelsOf(canvas, 10).back().text, QStringLiteral("0:00:04"));
    Ref<BasicBeatsRuler> beats(new BasicBeatsRuler(&t, ui::Rect { 0, 0, 400, 19 }));
    beats->didChangeHorizontalZoom();
    canvas.clear();
    beats->drawRect(canvas, ui::Rect { 0, 0, 640, 19 });
    const float lastBeat = canvas.operationsOfKind(Kind::Frame).back().rect.x;
    EXPECT_GE(lastBeat, 640.0f);
}

// A long song under a beats ruler, at 20 pixels per beat, the playhead at beat 10.
struct RulerFixture : MouseFixture {
    explicit RulerFixture(bool secondsRuler = false)
        : MouseFixture(400, 200, 1, 64.0, 20.0f, [=](BasicTimeline& t) {
            t.setHasBeatRuler(!secondsRuler);
            t.setHasSecondRuler(secondsRuler);
        })
    {
        timeline->setPlayhead(10.0);
    }
};

TEST(RulerMouse, TheHeadDragsThePlayheadAndAPressElsewhereJumpsIt)
{
    PreferenceOverride rate(LoopTimelineAutoScrollRateKey, 0.05f);
    RulerFixture f;
    // The head: the 11 x 10 playhead image centred on the line at x 200.
    f.mouse.press(196, 4);
    EXPECT_TRUE(f.host->playheads.empty());
    f.mouse.drag(240, 4);
    f.mouse.drag(-30, 4);
    f.mouse.release(-30, 4);
    EXPECT_EQ(f.host->playheads, (std::vector<double> { 12.0, 0.0, 0.0 }));

    // Elsewhere: the beat under the pointer, not snapped.
    f.host->playheads.clear();
    f.mouse.click(103, 10);
    ASSERT_EQ(f.host->playheads.size(), 1u);
    EXPECT_NEAR(f.host->playheads[0], 5.15, 1e-5);

    // Held right of the view, the playhead follows the scrolled beats.
    f.host->playheads.clear();
    f.mouse.press(200, 4);
    f.mouse.drag(405, 4);
    EXPECT_EQ(f.timeline->leftPosition(), 1.0);
    EXPECT_EQ(f.host->playheads, (std::vector<double> { 11.0 }));
    f.clock.advance(0.06);
    EXPECT_EQ(f.timeline->leftPosition(), 2.0);
    EXPECT_EQ(f.host->playheads.size(), 2u);
    f.mouse.release(405, 4);

    // The seconds ruler's head works alike.
    RulerFixture seconds(true);
    seconds.mouse.press(200, 4);
    seconds.mouse.drag(260, 4);
    seconds.mouse.release(260, 4);
    EXPECT_EQ(seconds.host->playheads, (std::vector<double> { 13.0, 13.0 }));
}

TEST(RulerMouse, TheEndMarkerDropsTheSelectionAndRunsOnlyAHostsDrag)
{
    RulerFixture f;
    BasicTimeline& t = *f.timeline;
    t.setHorizontalScrollPosition(46.0);
    // The song ends at beat 64, 360 pixels in.
    ASSERT_EQ(t.beatsRuler()->endOfPatternMarkerFrame().x, 360.0f - 4.5f + 1.0f);
    f.coordinator->setSelection(
        Ref<BasicMarkerSelection>(new BasicMarkerSelection(f.model.get(), f.addMarker(60.0))).get());
    f.mouse.click(360, 4);
    EXPECT_EQ(f.coordinator->selection(), nullptr);
    EXPECT_TRUE(f.host->playheads.empty());

    int steps = 0;
    t.setEndOfPatternMarkerTracking([&](const Ref<ui::Event>&) { ++steps; });
    f.mouse.press(360, 4);
    f.mouse.drag(380, 4);
    f.mouse.release(380, 4);
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(f.host->playheads.empty());

    // Where the timeline does not show the end, there is nothing to take hold of.
    t.setHasEndOfPattern(false);
    f.mouse.click(360, 4);
    ASSERT_EQ(f.host->playheads.size(), 1u);
    EXPECT_EQ(f.host->playheads[0], 64.0);
    t.setEndOfPatternMarkerTracking({});
}

} // namespace
