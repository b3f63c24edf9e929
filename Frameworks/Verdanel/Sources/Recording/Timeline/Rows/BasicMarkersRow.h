#pragma once
// The row that shows the song's markers as small images along its bottom edge, with their
// titles when the song shows them, and the end of the pattern.
#include <QImage>

#include "BasicTimelineRow.h"

class TimelineMarker;

class BasicMarkersRow : public BasicTimelineRow {
public:
    BasicMarkersRow(BasicTimeline* timeline, const ui::Rect& frame);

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

private:
    float rowBottom() const;

    QImage m_markerImages[2][2];
    QImage m_endOfPatternMarker;
};
