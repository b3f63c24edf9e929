#pragma once
// A row of horizontal lines that separates tracks: a light line, a second tone, a body and a
// dark bottom line.
#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"

class BasicTrackSeparatorRow : public BasicTimelineRow {
public:
    BasicTrackSeparatorRow(TimelineRowHost* timeline, const ui::Rect& frame, bool verticallyScrolls);

    void drawRect(ui::Canvas& canvas, const ui::Rect& rect) override;
};
