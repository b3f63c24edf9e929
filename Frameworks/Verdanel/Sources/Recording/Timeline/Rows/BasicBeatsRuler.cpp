/*
 * Picks tick and label spacings in beats to suit the zoom, draws the ruler with them and handles
 * presses on it. The static computeIntervals does the arithmetic; the member version feeds it the
 * widest label's width, keeps the result and hands the tick to the timeline as its grid. That
 * happens on a zoom change or, while the label interval is still 0, when drawing.
 */
#include "Verdanel/Recording/Timeline/Rows/BasicBeatsRuler.h"

#include <cmath>

#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Verdanel/Recording/Timeline/Rows/RulerDrawing.h"
#include "Verdanel/Recording/Timeline/Rows/RulerLabels.h"
#include "Verdanel/Recording/Timeline/Rows/RulerPlayhead.h"
#include "Verdanel/Recording/Timeline/Rows/TimelineRowHost.h"
#include "Verdanel/VerdanelAppearance.h"

namespace {

// Far more halvings or doublings than any zoom needs; ends the loops for absurd inputs.
constexpr int kStepBudget = 2100;

} // namespace

BasicBeatsRuler::BasicBeatsRuler(TimelineRowHost* timeline, const ui::Rect& frame)
    : BasicTimelineRow(timeline, frame)
{
}

bool BasicBeatsRuler::computeIntervals(double d, unsigned n, double& tick, double& label)
{
    if (!(d > 0.0) || !std::isfinite(d))
        return false;
    if (n == 0)
        n = 4;
    int budget = kStepBudget;
    if (d <= 2.0) {
        // Zoomed in (a widest label of exactly two beats takes the same rules).
        tick = 0.5;
        // Halves until the tick is at most d / 2, then doubles while it is below d / 2.3. For d =
        // 0.3 it falls to 0.125, which is under 0.1304, and goes back up to 0.25; with four beats
        // per measure the label interval is then 1.
        while (tick > d / 2.0 && budget-- > 0)
            tick /= 2.0;
        while (tick < d / 2.3 && budget-- > 0)
            tick *= 2.0;
        // With d = 1 the tick is 0.5 and four of them span 2 beats, which would miss some bar
        // lines in measures of 3 or 5; those get labels 3 or 5 beats apart instead.
        if (n % 3 == 0)
            label = tick >= 0.5 ? 3.0 : 4.0 * tick;
        else if (n % 2 == 1)
            label = 4.0 * tick <= 1.0 ? 4.0 * tick : static_cast<double>(n);
        else
            label = 4.0 * tick;
        return true;
    }
    tick = 1.0;
    if (n % 3 == 0) {
        label = 3.0;
        // Climbs through tick and label pairs of 1 and 3, 3 and 6, 3 and 12, 6 and 24, then on by
        // doubling, until the label interval reaches 2.3 d. For d = 4 that is 9.2, so it stops at
        // 3 and 12.
        while (label < 2.3 * d && budget-- > 0) {
            if (tick == 1.0 && label == 3.0) {
                tick = 3.0;
                label = 6.0;
            } else if (label == 6.0) {
                label = 12.0;
            } else {
                tick *= 2.0;
                label *= 2.0;
            }
        }
    } else if (n % 2 == 0) {
        // The body runs before the test, so the tick is at least 2: d = 3 gives tick 2 and label
        // 8, d = 10 gives 8 and 32.
        do
            tick *= 2.0;
        while (tick < d / 2.0 && budget-- > 0);
        label = 4.0 * tick;
    } else {
        label = static_cast<double>(n);
        // Doubling from n keeps the labels on bar lines: n = 5 and d = 4 give a label interval of
        // 10 and a tick of 2.
        while (label < 2.0 * d && budget-- > 0) {
            label *= 2.0;
            tick *= 2.0;
        }
    }
    return true;
}

void BasicBeatsRuler::computeIntervals()
{
    if (!m_model)
        return;
    const float w = m_timelineView->labelText().widthOfString(QStringLiteral("888.4.0"));
    double tick = 0.0;
    double label = 0.0;
    if (!computeIntervals(m_timelineView->pixelsToDuration(w), m_model->numberOfBeatsPerMeasure(), tick, label))
        return;
    m_beatsTickInterval = tick;
    m_beatsLabelInterval = label;
    m_timelineView->setGridInterval(tick);
    m_timelineView->redraw();
}

void BasicBeatsRuler::didChangeHorizontalZoom() { computeIntervals(); }

void BasicBeatsRuler::drawRect(ui::Canvas& canvas, const ui::Rect& rect)
{
    const ui::Rect f = frame();
    RulerDrawing::drawBackground(canvas, f, toQColor(LoopBeatsRulerBackgroundColor));
    if (m_beatsLabelInterval == 0.0)
        computeIntervals();
    if (!m_model || !(m_beatsTickInterval > 0.0) || !(m_beatsLabelInterval > 0.0))
        return;

    const double tick = m_beatsTickInterval;
    // Widened outwards to whole ticks, so one cut by the edge of rect is drawn too: with a tick of
    // 2, beats 5.3 to 9.1 become 4 to 10.
    const double first = std::floor(m_timelineView->horizontalOffsetToBeats(rect.x) / tick) * tick;
    const double last = std::ceil(m_timelineView->horizontalOffsetToBeats(ui::maxX(rect)) / tick) * tick;
    const double multiplier = m_model->beatsMultiplier();
    const bool fractions = m_beatsLabelInterval < 1.0 / multiplier;
    const unsigned n = m_model->numberOfBeatsPerMeasure();
    const QColor dark = toQColor(LoopBeatsRulerDarkTickColor);
    const QColor light = toQColor(LoopBeatsRulerLightTickColor);
    int budget = static_cast<int>(rect.width) * 2 + 16;
    for (double beat = first; beat <= last && budget-- > 0; beat += tick) {
        const float x = m_timelineView->beatsToHorizontalOffset(beat);
        // The exact comparison works because ticks are whole numbers or power-of-two fractions, so
        // at ordinary positions adding them up gathers no rounding error.
        const bool isLabel = std::fmod(beat, m_beatsLabelInterval) == 0.0;
        const QString label
            = isLabel ? QString::fromStdString(RulerLabels::beatsLabel(beat, n, multiplier, fractions)) : QString();
        RulerDrawing::drawTick(canvas, f, x, label, 5.0f, dark, light);
    }
}

// Drawing and hit testing share this frame, so the marker is taken hold of where it is seen.
ui::Rect BasicBeatsRuler::endOfPatternMarkerFrame() const
{
    const auto [w, h] = ui::Canvas::sizeOf(m_timelineView->endOfPatternImage());
    const float xe = m_pattern ? m_timelineView->beatsToHorizontalOffset(m_pattern->duration()) : 0.0f;
    return ui::Rect { xe - w / 2.0f + 1.0f, frame().y + 1.0f, w, h };
}

void BasicBeatsRuler::drawEndOfPatternMarker(ui::Canvas& canvas, const ui::Rect&)
{
    const QImage& image = m_timelineView->endOfPatternImage();
    if (image.isNull() || !m_timelineView->endOfPatternIsInDrawRange())
        return;
    // Hangs from the top edge: the seconds ruler's mark, upside down.
    QImage mirrored = image.mirrored(false, true);
    mirrored.setDevicePixelRatio(image.devicePixelRatio());
    canvas.drawImage(mirrored, endOfPatternMarkerFrame(), std::nullopt, 1.0f, ui::CompositeOperation::SourceOver);
}

void BasicBeatsRuler::mouseDown(const foundation::Ref<ui::Event>& event)
{
    // The end marker is only there to take hold of where the timeline shows it.
    if (m_timelineView->hasEndOfPattern()
        && ui::pointInRect(m_timelineView->clickedPoint(), endOfPatternMarkerFrame())) {
        if (m_coordinator)
            m_coordinator->deselectAll();
        if (const TimelineRowHost::TrackingStep& step = m_timelineView->endOfPatternMarkerTracking())
            m_timelineView->trackMouse(event, step);
        return;
    }
    foundation::Ref<BasicBeatsRuler> self(this);
    RulerPlayhead::press(
        *m_timelineView, event, [self](const foundation::Ref<ui::Event>& e) { self->trackPlayhead(e); });
}

void BasicBeatsRuler::trackPlayhead(const foundation::Ref<ui::Event>& event)
{
    RulerPlayhead::track(*m_timelineView, *event);
}
