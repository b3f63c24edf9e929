#pragma once
// The ruler of clock time: hours:minutes:seconds labels, with fractions of a second when
// zoomed in, spaced by the width of the widest label.
#include <cstdint>

#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"

class BasicSecondsRuler : public BasicTimelineRow {
public:
    BasicSecondsRuler(TimelineRowHost* timeline, const ui::Rect& frame);

    double labelInterval() const { return m_secondsLabelInterval; }
    std::int32_t tickCount() const { return m_secondsTickCount; }
    bool usesPrecisionLabels() const { return m_usePrecisionSecondsLabels; }
    // Chooses the label interval in seconds for p pixels per second, a widest label of w
    // pixels and a widest whole-second label of w2; false for p not positive and finite.
    static bool computeInterval(double p, double w, double w2, double& interval);

    void didChangeHorizontalZoom() override;
    void drawRect(ui::Canvas& canvas, const ui::Rect& rect) override;
    ui::Rect endOfPatternMarkerFrame() const;
    void drawEndOfPatternMarker(ui::Canvas& canvas, const ui::Rect& rect);
    void mouseDown(const foundation::Ref<ui::Event>& event) override;
    // One step of dragging the playhead.
    void trackPlayhead(const foundation::Ref<ui::Event>& event);
    // Takes the timeline's width and sits on its bottom edge.
    void resizeWithOldTimelineSize(ui::Size oldSize) override;

private:
    double m_secondsLabelInterval = 1.0;
    std::int32_t m_secondsTickCount = 10;
    bool m_usePrecisionSecondsLabels = false;
};
