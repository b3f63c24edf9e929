#pragma once
// Adopted by a timeline's delegate that wants a say in marker editing.
class TimelineMarker;

class BasicTimelineMarkerProtocol {
public:
    virtual ~BasicTimelineMarkerProtocol() = default;

    virtual bool shouldCreateMarker() = 0;
    virtual void didCreateMarker(TimelineMarker* marker) = 0;
    virtual bool shouldRemoveMarker() = 0;
    virtual void didRemoveMarker(TimelineMarker* marker) = 0;
};
