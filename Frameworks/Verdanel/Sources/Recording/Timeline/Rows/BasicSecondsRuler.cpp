/*
 * Draws clock-time ticks and labels and lets the mouse move the playhead. A zoom change must reach
 * didChangeHorizontalZoom, which turns the pixels per second into a label interval, a tick count
 * and a label precision; drawRect only reads these three. RulerDrawing and RulerLabels supply the
 * painting and the texts, RulerPlayhead the mouse work.
 */
#include "Verdanel/Recording/Timeline/Rows/BasicSecondsRuler.h"

#include <cmath>

#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Verdanel/Recording/Timeline/Rows/RulerDrawing.h"
#include "Verdanel/Recording/Timeline/Rows/RulerLabels.h"
#include "Verdanel/Recording/Timeline/Rows/RulerPlayhead.h"
#include "Verdanel/Recording/Timeline/Rows/TimelineRowHost.h"
#include "Verdanel/VerdanelAppearance.h"

namespace {

// Caps the search for an interval, so an extreme zoom ends with the last interval tried.
constexpr int kSecondsStepBudget = 2000;

// Starting from 1, repeated calls give 0.5, 0.2, 0.1, 0.05 and so on by halving.
double stepDown(double interval)
{
    if (interval > 0.5)
        return 0.5;
    if (interval == 0.5)
        return 0.2;
    return interval / 2.0;
}

// Starting from 1, repeated calls give 2, 5, 10, then 20, 30 and on in tens.
double stepUp(double interval)
{
    if (interval < 2.0)
        return 2.0;
    if (interval < 5.0)
        return 5.0;
    if (interval < 10.0)
        return 10.0;
    return interval + 10.0;
}

} // namespace

BasicSecondsRuler::BasicSecondsRuler(TimelineRowHost* timeline, const ui::Rect& frame)
    : BasicTimelineRow(timeline, frame)
{
}

bool BasicSecondsRuler::computeInterval(double p, double w, double w2, double& interval)
{
    if (!(p > 0.0) || !std::isfinite(p))
        return false;
    interval = 1.0;
    int budget = kSecondsStepBudget;
    // With w 80 and p 600, one second is wider than 240 pixels, so the interval falls to 0.5 (300
    // pixels) and then 0.2 (120). With p 10 and w2 72 it climbs through 2 and 5 to 10 (100
    // pixels). For p from 1.2 w to 3 w it stays at 1.
    if (p > 3.0 * w) {
        do
            interval = stepDown(interval);
        while (interval * p > 3.0 * w && budget-- > 0);
    } else if (p < 1.2 * w) {
        while (interval * p < w2 && budget-- > 0)
            interval = stepUp(interval);
    }
    return true;
}

void BasicSecondsRuler::didChangeHorizontalZoom()
{
    if (!m_model)
        return;
    const ui::TextAttributes& cell = m_timelineView->labelText();
    const double w = cell.widthOfString(QStringLiteral("999:99:99.99"));
    const double w2 = 1.2 * cell.widthOfString(QStringLiteral("999:99:99"));
    double interval = 0.0;
    if (!computeInterval(m_timelineView->secondsToPixels(1.0), w, w2, interval))
        return;
    m_secondsLabelInterval = interval;
    // Labels 2 or 5 seconds apart are split in five, giving ticks of 0.4 or 1 second; the others
    // are split in ten, so 20 gives ticks of 2.
    m_secondsTickCount = interval > 1.0 && interval < 10.0 ? 5 : 10;
    m_usePrecisionSecondsLabels = interval < 1.0;
    if (!m_timelineView->beatsRuler()) {
        // Without a beats ruler the grid follows the labels: their spacing from the song's start.
        m_timelineView->setGridInterval(m_model->secondsToBeats(interval));
        m_timelineView->redraw();
    }
}

void BasicSecondsRuler::drawRect(ui::Canvas& canvas, const ui::Rect& rect)
{
    const ui::Rect f = frame();
    RulerDrawing::drawBackground(canvas, f, toQColor(LoopSecondsRulerBackgroundColor));
    if (!m_model || !(m_secondsLabelInterval > 0.0) || m_secondsTickCount <= 0)
        return;

    const double interval = m_secondsLabelInterval;
    // Starting on a label at or before the left edge makes tick 0 a labelled one and repaints a
    // label whose text reaches in from the left. With interval 5 and the edge at 12 seconds, ticks
    // run from 10 in steps of 1, with labels at 10 and 15.
    const double start = std::floor(m_timelineView->horizontalOffsetToSeconds(rect.x) / interval) * interval;
    const double end = std::ceil(m_timelineView->horizontalOffsetToSeconds(ui::maxX(rect)) / interval) * interval;
    const double step = interval / m_secondsTickCount;
    const QColor dark = toQColor(LoopSecondsRulerDarkTickColor);
    const QColor light = toQColor(LoopSecondsRulerLightTickColor);
    // Bounds the loop at about two ticks per pixel of the rectangle.
    int budget = static_cast<int>(rect.width) * 2 + 16;
    // Counted rather than summed, so the ticks do not drift onto the range's end.
    int i = 0;
    for (double t = start; t < end && budget-- > 0; t = start + step * ++i) {
        const float x = m_timelineView->secondsToHorizontalOffset(t);
        const QString label = i % m_secondsTickCount == 0
            ? QString::fromStdString(RulerLabels::secondsLabel(t, m_usePrecisionSecondsLabels))
            : QString();
        RulerDrawing::drawTick(canvas, f, x, label, 6.0f, dark, light);
    }
}

ui::Rect BasicSecondsRuler::endOfPatternMarkerFrame() const
{
    const auto [w, h] = ui::Canvas::sizeOf(m_timelineView->endOfPatternImage());
    // Without a pattern the marker is centred on offset 0.
    const float xe = m_pattern ? m_timelineView->beatsToHorizontalOffset(m_pattern->duration()) : 0.0f;
    return ui::Rect { xe - w / 2.0f, ui::maxY(frame()) - h, w, h };
}

void BasicSecondsRuler::drawEndOfPatternMarker(ui::Canvas& canvas, const ui::Rect&)
{
    const QImage& image = m_timelineView->endOfPatternImage();
    if (image.isNull() || !m_timelineView->endOfPatternIsInDrawRange())
        return;
    ui::Rect target = endOfPatternMarkerFrame();
    target.x += 1.0f;
    canvas.drawImage(image, target, std::nullopt, 1.0f, ui::CompositeOperation::SourceOver);
}

void BasicSecondsRuler::resizeWithOldTimelineSize(ui::Size)
{
    const ui::Rect bounds = m_timelineView->timelineBounds();
    m_frame.width = bounds.width;
    m_frame.y = bounds.y + bounds.height - m_frame.height;
}

void BasicSecondsRuler::mouseDown(const foundation::Ref<ui::Event>& event)
{
    // The timeline rebuilds its rows at every layout, so the step holds a reference that keeps
    // this row alive as long as the step exists.
    foundation::Ref<BasicSecondsRuler> self(this);
    RulerPlayhead::press(
        *m_timelineView, event, [self](const foundation::Ref<ui::Event>& e) { self->trackPlayhead(e); });
}

void BasicSecondsRuler::trackPlayhead(const foundation::Ref<ui::Event>& event)
{
    RulerPlayhead::track(*m_timelineView, *event);
}
