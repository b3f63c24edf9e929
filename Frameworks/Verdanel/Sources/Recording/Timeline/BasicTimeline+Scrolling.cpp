// BasicTimeline: scrolling (positions in beats and pixels, the two scrollers, autoscroll) and
// zooming (pixels per beat, kept in the song and shared by its timelines).
#include <algorithm>
#include <cmath>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"
#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"
#include "Verdanel/Recording/Timeline/TimelinePreferences.h"

namespace {

// Keeps the visible span of beats and the vertical pixel offset within the content, and mirrors
// both on the scrollers. Scrollers, autoscroll and scrollBeatsIntoView lead to the two position
// setters, which clamp, shift the drawn image where they can and redraw the uncovered strip.
// Horizontal zoom requests lead to setHorizontalZoom, which limits the value and stores it in the
// model; didChangeHorizontalZoomNotification copies it back into m_pixelsPerBeat, on which the
// durations and conversions rest. A caller that zooms and then scrolls must therefore zoom first
// and ask for the durations afresh.
constexpr float kHighestPixelsPerBeat = 11025.0f;
// Pixels scrolled for each pixel the pointer is outside the bounds.
constexpr float kAutoscrollGain = 4.0f;
constexpr float kWheelAcceleration = 0.15f;
constexpr float kZoomControlRange = 1000.0f;

// Shifting the drawn image by a fraction of a pixel would leave seams; such scrolls redraw.
bool isWholePixels(float pixels) { return std::fabs(pixels - std::round(pixels)) < 0.001f; }

} // namespace

// The extra margin is fixed in pixels and turned into beats here, so it looks equally wide at any
// zoom. Without a pattern only the margin is left.
double BasicTimeline::scrollableDuration() const
{
    const double duration = m_pattern ? m_pattern->duration() : 0.0;
    return duration + pixelsToDuration(kBasicHorizontalScrollExtra);
}

void BasicTimeline::adaptScrollersToTimeline()
{
    adaptHorizontalScroller();
    adaptVerticalScroller();
}

void BasicTimeline::adaptHorizontalScroller()
{
    const float s = static_cast<float>(scrollableDuration());
    const float v = static_cast<float>(visibleDuration());
    // Pulls the view back when it runs past the end: with 100 beats in all and 20 visible, a left
    // edge of 90 becomes 80. If everything fits, the view starts at 0.
    if (m_leftPosition + v > s)
        m_leftPosition = v > s ? 0.0 : static_cast<double>(s - v);
    const float proportion = v / s;
    // Set before the scroller test, because playheadVisible and scrollBeatsIntoView need the right
    // edge even in a timeline without a scroller.
    m_rightPosition = m_leftPosition + v;
    if (!m_horizontalScroller)
        return;
    if (proportion > 1.0f && !m_horizontalScroller->isZoomScroller())
        m_horizontalScroller->setEnabled(false);
    else
        m_horizontalScroller->setEnabled(m_coordinator && m_coordinator->modelContainsASection());
    // Equal spans would make the divisor zero.
    if (s != v)
        m_horizontalScroller->setDoubleValue(static_cast<float>(m_leftPosition / (s - v)), proportion);
}

void BasicTimeline::adaptVerticalScroller()
{
    const float h = visibleRowHeight();
    const float c = m_verticalScrollContent.height;
    if (m_verticalOffset + h > c)
        m_verticalOffset = h > c ? 0.0f : c - h;
    const float proportion = std::min(h / c, 1.0f);
    if (!m_verticalScroller)
        return;
    // Compares whole pixels, so content of 300.4 in a height of 300 does not enable the scroller
    // for a fraction nobody could scroll.
    if (std::trunc(c) == std::trunc(h)) {
        m_verticalScroller->setEnabled(false);
        m_verticalScroller->setDoubleValue(0.0f, proportion);
    } else {
        m_verticalScroller->setEnabled(true);
        m_verticalScroller->setDoubleValue(m_verticalOffset / (c - h), proportion);
    }
}

void BasicTimeline::setHorizontalScrollPosition(double position)
{
    const double scrollable = scrollableDuration();
    const double visible = visibleDuration();
    // The end is applied before the start: when the content is shorter than the view, scrollable -
    // visible is negative and the next test brings it to 0.
    if (position + visible > scrollable)
        position = scrollable - visible;
    if (position < 0.0)
        position = 0.0;
    // A NaN slips through both comparisons above and has to be stopped here, before it reaches the
    // stored edges.
    if (std::isnan(position) || position == m_leftPosition)
        return;
    const float dx = durationToPixels(position - m_leftPosition);
    const ui::Rect frame = this->frame();
    m_leftPosition = position;
    m_rightPosition = position + visible;
    ui::Rect dirty = frame;
    // Shifting pays only if part of the old image stays in view; otherwise the whole frame is
    // redrawn. For dx 30 in a width of 800 the image moves 30 left and the strip from 770 to 800
    // is redrawn.
    if (std::fabs(dx) < frame.width && isWholePixels(dx)) {
        scrollImage(-dx, 0.0f);
        dirty = dx > 0.0f ? ui::Rect { frame.x + frame.width - dx, frame.y, dx, frame.height }
                          : ui::Rect { frame.x, frame.y, -dx, frame.height };
    }
    if (m_horizontalScroller && scrollable - visible > 0.0)
        m_horizontalScroller->setDoubleValue(static_cast<float>(m_leftPosition / (scrollable - visible)));
    invalidateCursorRects();
    setNeedsDisplayInRect(dirty);
}

// Works in pixels rounded down, with NaN and negative values taken as 0 and the far end at c - h.
void BasicTimeline::setVerticalScrollPosition(float position)
{
    const float h = visibleRowHeight();
    const float c = m_verticalScrollContent.height;
    float p = std::floor(position);
    if (std::isnan(p) || p < 0.0f)
        p = 0.0f;
    else if (p > c - h)
        p = c - h;
    if (p == m_verticalOffset)
        return;
    // Old minus new, so scrolling down gives a negative delta: from 10 to 40 it is -30, the image
    // moves by -30 and the last 30 pixels of the frame are redrawn.
    const float delta = m_verticalOffset - p;
    m_verticalOffset = p;
    if (m_verticalScroller)
        m_verticalScroller->setDoubleValue(c - h == 0.0f ? 0.0f : p / (c - h));
    const ui::Rect g = m_verticalScrollFrame;
    ui::Rect dirty = g;
    if (std::fabs(delta) < g.height) {
        scrollImage(0.0f, delta);
        dirty = delta < 0.0f ? ui::Rect { g.x, g.y + g.height + delta, g.width, -delta }
                             : ui::Rect { g.x, g.y, g.width, delta };
    }
    setNeedsDisplayInRect(dirty);
    invalidateCursorRects();
}

void BasicTimeline::horizontalScroll(ui::Scroller& sender)
{
    const double scrollable = scrollableDuration();
    const double visible = visibleDuration();
    switch (sender.hitPart()) {
    case ui::Scroller::DecrementPage:
        offsetHorizontalScrollPosition(-visible);
        break;
    case ui::Scroller::Knob:
        // The knob's value is a fraction of the hidden length, not of the whole: 0.5 with 100
        // beats and 20 visible puts the left edge at 40.
        setHorizontalScrollPosition((scrollable - visible) * sender.doubleValue());
        break;
    case ui::Scroller::IncrementPage:
        offsetHorizontalScrollPosition(visible);
        break;
    case ui::Scroller::DecrementLine:
        offsetHorizontalScrollPosition(-pixelsToDuration(TimelinePreferences::horizontalArrowScrollAmount()));
        break;
    case ui::Scroller::IncrementLine:
        offsetHorizontalScrollPosition(pixelsToDuration(TimelinePreferences::horizontalArrowScrollAmount()));
        break;
    case ui::Scroller::ZoomKnobLeft:
    case ui::Scroller::ZoomKnobRight: {
        RowInstance* first = firstRowInstance();
        SequencedObject* section = first ? first->objectAtIndex(0) : nullptr;
        // The knob's proportion is the share of the section to show: 0.25 of 64 beats is a span of
        // 16, which the next zoom fits into the width less the margin.
        const double span = section ? section->duration() * sender.knobProportion() : 0.0;
        // Without a section, or with one of no length, there is nothing to zoom to.
        if (!(span > 0.0))
            break;
        setHorizontalZoom((bounds().width - kBasicHorizontalScrollExtra) / span);
        // The durations are asked for again instead of reusing the two locals, because both depend
        // on the pixels per beat.
        setHorizontalScrollPosition((scrollableDuration() - visibleDuration()) * sender.doubleValue());
        break;
    }
    default:
        break;
    }
}

void BasicTimeline::verticalScroll(ui::Scroller& sender)
{
    const float h = visibleRowHeight();
    const float c = m_verticalScrollContent.height;
    switch (sender.hitPart()) {
    case ui::Scroller::DecrementPage:
        offsetVerticalScrollPosition(-h);
        break;
    case ui::Scroller::Knob:
        setVerticalScrollPosition((c - h) * sender.doubleValue());
        break;
    case ui::Scroller::IncrementPage:
        offsetVerticalScrollPosition(h);
        break;
    case ui::Scroller::DecrementLine:
        offsetVerticalScrollPosition(-TimelinePreferences::verticalArrowScrollAmount());
        break;
    case ui::Scroller::IncrementLine:
        offsetVerticalScrollPosition(TimelinePreferences::verticalArrowScrollAmount());
        break;
    default:
        break;
    }
}

// Scrolls faster the further out the pointer is, and snaps the new left edge to the grid. At 50
// pixels per beat, 10 pixels past the right edge ask for 40 pixels or 0.8 beats: from 4 on a grid
// of 0.25 that is 4.8, snapped to 4.75. A request under half a grid step leaves the view where it
// was.
bool BasicTimeline::autoscroll(const ui::Event& event)
{
    const ui::Point p = pointFromEvent(event);
    const ui::Rect b = bounds();
    float dx = 0.0f;
    if (p.x < b.x)
        dx = -(b.x - p.x) * kAutoscrollGain;
    else if (p.x > ui::maxX(b))
        dx = (p.x - ui::maxX(b)) * kAutoscrollGain;
    if (dx == 0.0f)
        return false;
    setHorizontalScrollPosition(quantizeTime(m_leftPosition + pixelsToDuration(dx), quantization()));
    // Tells that the pointer was outside, not that the view moved.
    return true;
}

void BasicTimeline::scrollBeatsIntoView(double beat)
{
    if (m_leftPosition <= beat && beat <= m_rightPosition)
        return;
    const bool playing = m_coordinator && m_coordinator->isPlaying();
    // During playback the beat goes to the left edge, leaving the full width ahead of it;
    // otherwise it is centred. With 16 to 32 visible, beat 40 gives a left edge of 40 or 32.
    double position = playing ? beat : beat - (m_rightPosition - m_leftPosition) * 0.5;
    if (position < 0.0)
        position = 0.0;
    setHorizontalScrollPosition(position);
}

void BasicTimeline::setHorizontalZoom(double pixelsPerBeat)
{
    if (std::isnan(pixelsPerBeat) || !m_model)
        return;
    const float minimum = TimelinePreferences::minimumPixelsPerBeat();
    float zoom = static_cast<float>(pixelsPerBeat);
    if (zoom > kHighestPixelsPerBeat)
        zoom = kHighestPixelsPerBeat;
    if (zoom < minimum)
        zoom = minimum;
    // Despite its name this member is a lower bound on the zoom, with 0 for none. It is applied
    // last, so it overrides the limits above.
    if (m_maxPixelsPerBeat != 0.0f && zoom < m_maxPixelsPerBeat)
        zoom = m_maxPixelsPerBeat;
    // m_pixelsPerBeat is not assigned here; didChangeHorizontalZoomNotification reads it back from
    // the model.
    m_model->setPixelsPerBeat(zoom);
    adaptHorizontalScroller();
    foundation::NotificationCenter::defaultCenter().post(BasicTimelineDidZoomHorizontalNotification, m_model);
}

// The control runs backwards: 0.75 asks for 250 pixels per beat and 1 for 0, which
// setHorizontalZoom raises to its minimum.
void BasicTimeline::changeHorizontalZoom(float zoomValue) { setHorizontalZoom((1.0f - zoomValue) * kZoomControlRange); }

void BasicTimeline::horizontalZoomIn(foundation::Object*)
{
    setHorizontalZoom(m_pixelsPerBeat * TimelinePreferences::horizontalZoomFactor());
    recentreAfterZoom();
    setNeedsDisplay();
}

void BasicTimeline::horizontalZoomOut(foundation::Object*)
{
    const float zoom = m_pixelsPerBeat / TimelinePreferences::horizontalZoomFactor();
    // A step that would reach or pass the lower bound stops on it and shows the start. With a
    // bound of 8 and a factor of 1.5, going out from 10 gives 6.7, so 8 is used.
    if (m_maxPixelsPerBeat == 0.0f || zoom <= m_maxPixelsPerBeat) {
        setHorizontalZoom(m_maxPixelsPerBeat);
        setHorizontalScrollPosition(0.0);
    } else {
        setHorizontalZoom(zoom);
        recentreAfterZoom();
    }
    setNeedsDisplay();
}

// A selected marker comes first: centred when stopped, at the left edge during playback. Without
// one the playhead is centred, but only when stopped, so a zoom during playback leaves the
// position alone.
void BasicTimeline::recentreAfterZoom()
{
    const bool playing = m_coordinator && m_coordinator->isPlaying();
    BasicMarkerSelection* markers = m_coordinator ? m_coordinator->markerSelection() : nullptr;
    if (m_hasMarkerSelection && markers && !markers->isEmpty()) {
        double position = markers->markers().front()->position();
        if (!playing)
            position -= (m_rightPosition - m_leftPosition) * 0.5;
        setHorizontalScrollPosition(std::max(position, 0.0));
    } else if (!playing) {
        setHorizontalScrollPosition(std::max(m_playhead - (m_rightPosition - m_leftPosition) * 0.5, 0.0));
    }
}

void BasicTimeline::scrollWheel(const foundation::Ref<ui::Event>& event)
{
    const float factor = TimelinePreferences::horizontalZoomFactor();
    const float delta = event->deltaY();
    if (delta != 0.0f && m_model) {
        // The first unit of wheel movement counts as one plain zoom step and each further one adds
        // 0.15: a delta of 3 with a factor of 1.2 gives 1.5, taking 50 to 75, or to 34 on the way
        // out.
        const float step = (std::fabs(delta) - 1.0f) * kWheelAcceleration + factor;
        const float zoom
            = delta > 0.0f ? std::ceil(m_model->pixelsPerBeat() * step) : std::ceil(m_model->pixelsPerBeat() / step);
        setHorizontalZoom(zoom);
    }
    recentreAfterZoom();
}

// Vertical zoom is kept in this timeline, not in the model, so it is not shared as the horizontal
// zoom is. The scroller call also pulls the offset back into range.
void BasicTimeline::verticalZoomIn(foundation::Object*)
{
    m_verticalZoom *= TimelinePreferences::verticalZoomFactor();
    adaptVerticalScroller();
    setNeedsDisplay();
}

void BasicTimeline::verticalZoomOut(foundation::Object*)
{
    m_verticalZoom /= TimelinePreferences::verticalZoomFactor();
    adaptVerticalScroller();
    setNeedsDisplay();
}

// Takes over the model's zoom. Zero, negative or non-finite values give way to the default, which
// keeps them out of the divisions by m_pixelsPerBeat.
void BasicTimeline::didChangeHorizontalZoomNotification(const foundation::Notification& notification)
{
    FOUNDATION_REQUIRE_DESCRIBED(notification.object() == m_model, "[aNotification object] == m_model");
    const float stored = m_model ? m_model->pixelsPerBeat() : 0.0f;
    m_pixelsPerBeat = std::isfinite(stored) && stored > 0.0f ? stored : TimelinePreferences::defaultPixelsPerBeat();
    // Has to follow the assignment above, since pixelsToDuration divides by the new value.
    m_beatsPerPixel = pixelsToDuration(1.0f);
    // Runs before the rows are told, so that they find the visible span already adjusted to the
    // new zoom.
    adaptHorizontalScroller();
    for (const foundation::Ref<BasicTimelineRow>& row : m_rows)
        row->didChangeHorizontalZoom();
    setNeedsDisplay();
    invalidateCursorRects();
}
