/*
 * Holds what the timeline's rows share: their links to the timeline, a frame that may scroll, and
 * default answers to resizing, drawing and the mouse. Resizing changes the stored m_frame, while
 * drawing and redraw requests go through frame(), which takes off the scroll offset. A press goes
 * from mouseDown to mouseDownInBackground and on to the timeline, unless a row overrides one of
 * them.
 */
#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"

#include "Foundation/ParameterAssertion.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/Rows/TimelineRowHost.h"
#include "Verdanel/VerdanelAppearance.h"

namespace {

TimelineRowHost* requiredTimeline(TimelineRowHost* timeline)
{
    FOUNDATION_REQUIRE_DESCRIBED(timeline, "basicTimeline");
    return timeline;
}

} // namespace

// m_timelineView must stay declared before the other members: its check then runs before their
// initialisers use the pointer.
BasicTimelineRow::BasicTimelineRow(TimelineRowHost* timeline, const ui::Rect& frame)
    : m_timelineView(requiredTimeline(timeline))
    , m_coordinator(timeline->rowSelection())
    , m_model(timeline->model())
    , m_pattern(timeline->pattern())
    , m_frame(frame)
{
}

ui::Rect BasicTimelineRow::frame() const
{
    // A stored y of 120 with a scroll offset of 50 gives 70; m_frame itself is not changed.
    ui::Rect frame = m_frame;
    if (m_verticallyScrolls)
        frame.y = frame.y - m_timelineView->verticalOffset();
    return frame;
}

ui::Rect BasicTimelineRow::visibleArea() const
{
    const ui::Rect shown = frame();
    return m_verticallyScrolls ? ui::intersectionRect(shown, m_timelineView->verticalScrollFrame()) : shown;
}

bool BasicTimelineRow::intersectsRect(const ui::Rect& rect) const
{
    // Uses visibleArea rather than frame(), so a row scrolled out of the scroll frame does not
    // count even where its frame meets the rectangle.
    return !ui::isEmptyRect(ui::intersectionRect(visibleArea(), rect));
}

void BasicTimelineRow::resizeWithOldTimelineSize(ui::Size) { m_frame.width = m_timelineView->timelineBounds().width; }

void BasicTimelineRow::didChangeHorizontalZoom() { }

void BasicTimelineRow::clipToFrame(ui::Canvas& canvas) const { canvas.clipToRect(visibleArea()); }

void BasicTimelineRow::drawRect(ui::Canvas& canvas, const ui::Rect& rect)
{
    canvas.fillRect(rect, toQColor(LoopTimelineBackgroundColor), ui::CompositeOperation::DestinationOver);
}

void BasicTimelineRow::drawSelectionBar(ui::Canvas& canvas, const ui::Rect&) const
{
    const ui::Rect f = frame();
    canvas.fillRect(
        ui::Rect { f.x, f.y, f.width, kBasicSelectionBarHeight }, toQColor(LoopSelectionBarBackgroundColor));
    // The pattern covers pixel rows 1 to 5 and the two lines rows 7 and 8; rows 0 and 6 get no
    // second layer. These offsets do not follow the row's height.
    canvas.fillRect(ui::Rect { f.x, f.y + 1.0f, f.width, 5.0f }, toQColor(LoopSelectionBarBackgroundPattern));
    canvas.frameRect(ui::Rect { f.x, f.y + 7.0f, f.width, 1.0f }, toQColor(LoopSelectionBarDividerColor));
    canvas.frameRect(ui::Rect { f.x, f.y + 8.0f, f.width, 1.0f }, toQColor(LoopSelectionBarShadowColor));
}

void BasicTimelineRow::mouseDown(const foundation::Ref<ui::Event>& event) { mouseDownInBackground(event); }

void BasicTimelineRow::mouseDownInBackground(const foundation::Ref<ui::Event>& event)
{
    m_timelineView->mouseDownInBackground(event);
}

void BasicTimelineRow::mouseUp(const foundation::Ref<ui::Event>&) { }

void BasicTimelineRow::setNeedsDisplay() const { m_timelineView->redrawRect(frame()); }
