#pragma once
// What both rulers do with the mouse: a press on the playhead's head drags the playhead, a
// press elsewhere jumps it to the beat under the pointer. The rulers only report beats to the
// timeline's delegate; the host moves the playhead.
#include "Verdanel/Recording/Timeline/Rows/TimelineRowHost.h"

class RulerPlayhead {
public:
    // Where the playhead's head sits: the playhead image centred on the playhead line.
    static ui::Rect handleFrame(const TimelineRowHost& timeline);
    // On the head: the drag runs with step (the ruler's own). Elsewhere: the unquantised beat.
    static void press(
        TimelineRowHost& timeline, const foundation::Ref<ui::Event>& event, TimelineRowHost::TrackingStep step);
    // One step of a drag: the beat under the pointer, or while the view scrolls under a still
    // pointer the playhead plus the scrolled beats; never before beat 0.
    static void track(const TimelineRowHost& timeline, const ui::Event& event);
};
