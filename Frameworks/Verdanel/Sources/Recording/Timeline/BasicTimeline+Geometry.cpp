// BasicTimeline: conversions between beats, seconds and pixels, hit-testing, quantisation
// and snapping, and the frames of the layout.
#include <cmath>

#include "Document/LoopModel.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/Drawing/Fonts.h"
#include "UI/Events/KeyboardState.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/Rows/BasicMarkersRow.h"
#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"

// Maps the timeline onto the screen with one linear rule: an offset in pixels is the distance in
// beats from m_leftPosition times m_pixelsPerBeat. Seconds are first turned into beats by the
// model, and mouse events take the inverse rule before quantizeTime may move them to the grid or a
// marker. The layout methods store rectangles that visibleRowHeight and lineFrameAtBeat read
// later, so adaptToLayout has to run again once bounds or rows change. The divisions need
// m_pixelsPerBeat to be above zero.
bool BasicCommandKeyIsDown() { return (ui::KeyboardState::currentModifierFlags() & ui::Event::kCommandKeyMask) != 0; }

// With the left edge at beat 4 and 50 pixels per beat, beat 6 lands at 100; beats before the edge
// give negative offsets.
float BasicTimeline::beatsToHorizontalOffset(double beats) const
{
    return static_cast<float>((beats - m_leftPosition) * m_pixelsPerBeat);
}

double BasicTimeline::horizontalOffsetToBeats(float x) const
{
    return m_leftPosition + static_cast<double>(x / m_pixelsPerBeat);
}

float BasicTimeline::secondsToHorizontalOffset(double seconds) const
{
    const double beats = m_model ? m_model->secondsToBeats(seconds) : 0.0;
    return static_cast<float>((beats - m_leftPosition) * m_pixelsPerBeat);
}

double BasicTimeline::horizontalOffsetToSeconds(float x) const
{
    const double beats = m_leftPosition + static_cast<double>(x / m_pixelsPerBeat);
    return m_model ? m_model->beatsToSeconds(beats) : 0.0;
}

// Scales a length, not a position, so the left edge plays no part.
float BasicTimeline::durationToPixels(double beats) const { return static_cast<float>(beats * m_pixelsPerBeat); }

double BasicTimeline::pixelsToDuration(float pixels) const { return static_cast<double>(pixels / m_pixelsPerBeat); }

float BasicTimeline::secondsToPixels(double seconds) const
{
    const double beats = m_model ? m_model->secondsToBeats(seconds) : 0.0;
    return static_cast<float>(beats * m_pixelsPerBeat);
}

double BasicTimeline::pixelsToSeconds(float pixels) const
{
    const double beats = static_cast<double>(pixels / m_pixelsPerBeat);
    return m_model ? m_model->beatsToSeconds(beats) : 0.0;
}

double BasicTimeline::visibleDuration() const { return static_cast<double>(bounds().width / m_pixelsPerBeat); }

double BasicTimeline::positionFromEvent(const ui::Event& event) const
{
    return horizontalOffsetToBeats(pointFromEvent(event).x);
}

double BasicTimeline::quantizedPositionFromEvent(const ui::Event& event) const
{
    return quantizeTime(positionFromEvent(event));
}

// Rows are tested in stored order, so the earlier one wins an overlap. The pointer is borrowed
// from m_rows, and is null where no row is hit.
BasicTimelineRow* BasicTimeline::pointToRow(ui::Point point) const
{
    for (const foundation::Ref<BasicTimelineRow>& row : m_rows)
        if (ui::pointInRect(point, row->frame()))
            return row.get();
    return nullptr;
}

// Zero from the model, or no model, selects the timeline's own grid interval.
double BasicTimeline::quantization() const
{
    const double q = m_model ? m_model->quantization() : 0.0;
    return q == 0.0 ? m_gridInterval : q;
}

double BasicTimeline::quantizeTime(double time, double q) const
{
    bool snapping = m_model && m_model->snapping();
    // The key inverts the setting, so it also turns snapping on where the model has it off.
    if (BasicCommandKeyIsDown())
        snapping = !snapping;
    // A grid of no width has no multiples to snap to.
    if (!snapping || !(q > 0.0) || !std::isfinite(q))
        return time;
    return std::floor((time + q * 0.5) / q) * q;
}

double BasicTimeline::quantizeTime(double time) const
{
    const double gridPoint = quantizeTime(time, quantization());
    if (gridPoint == time)
        return gridPoint;
    if (m_model && m_model->snapToMarkers()) {
        const double marker = findNearestSnappableItem(time);
        if (marker != time && std::fabs(time - marker) < std::fabs(time - gridPoint))
            return marker;
    }
    return gridPoint;
}

double BasicTimeline::findNearestSnappableItem(double time) const
{
    if (!m_model || m_model->numberOfMarkers() == 0)
        return time;
    double best = 0.0;
    for (std::uint32_t index = 0; index < m_model->numberOfMarkers(); ++index) {
        TimelineMarker* marker = m_model->markerAtIndex(index);
        FOUNDATION_REQUIRE(marker);
        const double position = m_model->markerPositionInBeats(marker);
        // The first marker replaces the initial 0.0 whatever its distance; on a tie the lower
        // index stays.
        if (index == 0 || std::fabs(time - position) < std::fabs(time - best))
            best = position;
    }
    return best;
}

void BasicTimeline::computeVerticalScrollFrame() { m_verticalScrollFrame = bounds(); }

void BasicTimeline::computeVerticalScrollContent()
{
    const ui::Rect b = bounds();
    // The extremes start swapped so that rows inside the bounds set both: rows at 40 to 100 and
    // 100 to 180 give top 40 and height 140.
    float top = b.y + b.height;
    float bottom = b.y;
    for (const foundation::Ref<BasicTimelineRow>& row : m_rows) {
        FOUNDATION_REQUIRE(row);
        if (!row->verticallyScrolls())
            continue;
        const ui::Rect u = row->unscrolledFrame();
        top = std::min(top, u.y);
        bottom = std::max(bottom, u.y + u.height);
    }
    m_verticalScrollContent = ui::Rect { b.x, top, b.width, bottom - top };
}

float BasicTimeline::visibleRowHeight() const
{
    return ui::intersectionRect(m_verticalScrollContent, m_verticalScrollFrame).height;
}

void BasicTimeline::computeGridFrame()
{
    const ui::Rect b = bounds();
    // One pixel wide because lineFrameAtBeat copies this rectangle and changes just its x.
    m_gridFrame = ui::Rect { 0.0f, 0.0f, 1.0f, b.height };
    if (m_markersRow) {
        const float y = ui::maxY(m_markersRow->frame());
        m_gridFrame.y = y;
        m_gridFrame.height = b.height - y;
    }
}

bool BasicTimeline::playheadVisible() const { return m_leftPosition <= m_playhead && m_playhead <= m_rightPosition; }

ui::Rect BasicTimeline::playheadFrame() const { return lineFrameAtBeat(m_playhead); }

ui::Rect BasicTimeline::lineFrameAtBeat(double beats) const
{
    ui::Rect frame = m_gridFrame;
    frame.x = ui::roundToPixel(beatsToHorizontalOffset(beats));
    return frame;
}

void BasicTimeline::adaptToLayout()
{
    computeVerticalScrollFrame();
    computeVerticalScrollContent();
    computeGridFrame();
    // Posted even though no zoom was set here; the object must be the model, as
    // didChangeHorizontalZoomNotification requires it.
    foundation::NotificationCenter::defaultCenter().post(BasicTimelineDidZoomHorizontalNotification, m_model);
    adaptScrollersToTimeline();
}

ui::TextAttributes& BasicTimeline::textCell()
{
    // Built on the first call and shared by every timeline, so a change made through the returned
    // reference shows in all of them.
    static ui::TextAttributes cell(ui::Fonts::messageFont(10.0f), Qt::black);
    return cell;
}
