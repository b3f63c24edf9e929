#pragma once
// The row that shows the song's markers as small images along its bottom edge, with their
// titles when the song shows them, and the end of the pattern. A click on an empty stretch
// makes a marker there; a press on a marker selects it (alone, added or toggled with Shift or
// Command) and drags the selected markers along the beats, snapping; dragging them out of the
// row (above or below it) takes them out of the song until they come back or the mouse goes up.
#include <utility>
#include <vector>

#include <QImage>

#include "Foundation/Ref.h"

#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"

class TimelineMarker;

class BasicMarkersRow : public BasicTimelineRow {
public:
    BasicMarkersRow(TimelineRowHost* timeline, const ui::Rect& frame);

    void drawRect(ui::Canvas& canvas, const ui::Rect& rect) override;
    void drawMarkers(ui::Canvas& canvas, const ui::Rect& rect);
    void drawEndOfPatternMarker(ui::Canvas& canvas, const ui::Rect& rect);

    bool isMarkerSelected(const TimelineMarker* marker) const;
    // By the marker's display type (0 clear, 1 blue; others clear) and whether it is selected.
    const QImage& markerImage(const TimelineMarker* marker) const;
    // Where the marker is hit: its image's rectangle, its left edge on a whole pixel.
    ui::Rect frameForMarker(const TimelineMarker* marker) const;
    // The first marker, in index order, whose rectangle holds the point; null when none does.
    TimelineMarker* markerForPoint(ui::Point point) const;

    // Mouse handling.
    void mouseDown(const foundation::Ref<ui::Event>& event) override;
    void mouseDownInMarker(const foundation::Ref<ui::Event>& event, TimelineMarker* marker);
    // Drops the selection and shows the playhead at the snapped beat; the transport stays.
    void mouseDownInBackground(const foundation::Ref<ui::Event>& event) override;
    void trackMarker(const foundation::Ref<ui::Event>& event);
    TimelineMarker* clickedMarker() const { return m_clickedMarker.get(); }
    bool markerMoved() const { return m_markerMoved; }

private:
    float rowBottom() const;
    // After a drag: markers that left the song are reported removed and leave the selection.
    void finishMarkerDrag(TimelineMarker* pressed);

    QImage m_markerImages[2][2];
    QImage m_endOfPatternMarker;
    // Held while the press's drag may use it, whatever the song does with its markers meanwhile.
    foundation::Ref<TimelineMarker> m_clickedMarker;
    bool m_markerMoved = false;
    // The press made the marker it holds.
    bool m_pressMadeMarker = false;
    ui::Point m_markerClickPoint;
    // Where the selected markers were at the press, each in its own unit.
    std::vector<std::pair<foundation::Ref<TimelineMarker>, double>> m_pressPositions;
};
