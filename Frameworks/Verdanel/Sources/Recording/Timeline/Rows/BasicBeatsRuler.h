#pragma once
// The ruler of bars and beats: bar.beat labels, with a third field for fractions of a beat
// when zoomed in, spaced by the width of the widest label; its tick interval is the timeline's
// grid.
#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"

class BasicBeatsRuler : public BasicTimelineRow {
public:
    BasicBeatsRuler(TimelineRowHost* timeline, const ui::Rect& frame);

    double tickInterval() const { return m_beatsTickInterval; }
    double labelInterval() const { return m_beatsLabelInterval; }
    // Chooses tick and label spacing for d beats under the widest label and n beats per
    // measure. False (nothing chosen) for a width that is not positive and finite.
    static bool computeIntervals(double d, unsigned n, double& tick, double& label);

    void didChangeHorizontalZoom() override;
    void drawRect(ui::Canvas& canvas, const ui::Rect& rect) override;
    ui::Rect endOfPatternMarkerFrame() const;
    void drawEndOfPatternMarker(ui::Canvas& canvas, const ui::Rect& rect);
    void mouseDown(const foundation::Ref<ui::Event>& event) override;
    // One step of dragging the playhead.
    void trackPlayhead(const foundation::Ref<ui::Event>& event);

private:
    void computeIntervals();

    double m_beatsTickInterval = 1.0;
    double m_beatsLabelInterval = 0.0;
};
