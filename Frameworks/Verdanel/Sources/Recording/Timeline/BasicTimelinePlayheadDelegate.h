#pragma once
// Adopted by a timeline's delegate that moves the playhead when the user clicks or drags on a
// ruler or clicks in a selection bar: the timeline only reports the beat; the host moves the
// transport and shows the playhead through the coordinator.
class BasicTimelinePlayheadDelegate {
public:
    virtual ~BasicTimelinePlayheadDelegate() = default;

    virtual void setPlayhead(double beats) = 0;
};
