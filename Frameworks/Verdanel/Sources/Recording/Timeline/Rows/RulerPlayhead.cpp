/*
 * Turns mouse events on a ruler into beats for the playhead delegate; without a delegate they are
 * dropped.
 */
#include "Verdanel/Recording/Timeline/Rows/RulerPlayhead.h"

#include <algorithm>

#include "Verdanel/Recording/Timeline/BasicTimelinePlayheadDelegate.h"

ui::Rect RulerPlayhead::handleFrame(const TimelineRowHost& timeline)
{
    const ui::Size image = ui::Canvas::sizeOf(timeline.playheadImage());
    const ui::Rect line = timeline.playheadFrame();
    // Centred on the line's x only, with the line's top kept: a line at 200 and an image 12 wide
    // give 194.
    return ui::Rect { line.x - image.width / 2.0f, line.y, image.width, image.height };
}

void RulerPlayhead::press(
    TimelineRowHost& timeline, const foundation::Ref<ui::Event>& event, TimelineRowHost::TrackingStep step)
{
    // Grabbing the head reports no beat by itself, so the playhead does not jump before the first
    // drag step.
    if (ui::pointInRect(timeline.clickedPoint(), handleFrame(timeline))) {
        timeline.trackMouse(event, std::move(step));
        return;
    }
    if (BasicTimelinePlayheadDelegate* delegate = timeline.playheadDelegate())
        delegate->setPlayhead(timeline.positionFromEvent(*event));
}

void RulerPlayhead::track(const TimelineRowHost& timeline, const ui::Event& event)
{
    const double position = timeline.autoScrolledBeats() == 0.0 ? timeline.positionFromEvent(event)
                                                                : timeline.playhead() + timeline.autoScrolledBeats();
    // Scrolling back 2 beats from a playhead at 1.5 gives -0.5, which is held at 0.
    if (BasicTimelinePlayheadDelegate* delegate = timeline.playheadDelegate())
        delegate->setPlayhead(std::max(position, 0.0));
}
