#pragma once
// The selected markers of a song, in the order they were selected. One selection holds either
// markers in seconds (kind 5) or in beats (kind 6), as far as its kind tells.
#include <cstdint>
#include <vector>

#include "Foundation/Ref.h"
#include "Verdanel/Recording/Timeline/Selection/BasicLoopSelection.h"

class TimelineMarker;

class BasicMarkerSelection : public BasicLoopSelection {
public:
    // Empty; the type must be kSecondsBasicMarkerSelection or kBeatsBasicMarkerSelection.
    BasicMarkerSelection(LoopModel* model, std::uint8_t selectionType);
    // Holding the one marker; a seconds marker makes a seconds selection.
    BasicMarkerSelection(LoopModel* model, TimelineMarker* marker);
    ~BasicMarkerSelection() override;

    // The marker must not be selected yet.
    void includeMarker(TimelineMarker* marker);
    // The marker must be selected.
    void excludeMarker(TimelineMarker* marker);
    bool appliesToMarker(const TimelineMarker* marker) const;
    // Every marker of the song not yet selected, except one at beat 0.
    void selectAll();
    void deselectAll() override;
    bool isEmpty() const override { return m_selectedMarkers.empty(); }

    // The selected markers in selection order (the enumerator of the selection).
    const std::vector<foundation::Ref<TimelineMarker>>& markers() const { return m_selectedMarkers; }

private:
    std::vector<foundation::Ref<TimelineMarker>> m_selectedMarkers;
};
