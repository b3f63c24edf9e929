/*
 * Holds the selected markers as a list of references, compared by pointer and not by position or
 * content. Adding and removing both go through appliesToMarker, so a marker is in the list at most
 * once. The kind of the selection is fixed at construction, either given or taken from the first
 * marker.
 */
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"

#include <algorithm>

#include "Document/LoopModel.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"

namespace {

// Runs in the initializer list, so the song is checked before the base stores it.
LoopModel* requiredModel(LoopModel* model)
{
    FOUNDATION_REQUIRE(model);
    return model;
}

std::uint8_t checkedType(std::uint8_t selectionType)
{
    FOUNDATION_REQUIRE(selectionType == kBeatsBasicMarkerSelection || selectionType == kSecondsBasicMarkerSelection);
    return selectionType;
}

// A unit other than seconds makes a beats selection. The null check has to be here, as the marker
// is read before the constructor body runs.
std::uint8_t typeForMarker(TimelineMarker* marker)
{
    FOUNDATION_REQUIRE(marker);
    return marker->markerUnit() == kBasicSecondsMarkerUnit ? kSecondsBasicMarkerSelection : kBeatsBasicMarkerSelection;
}

} // namespace

BasicMarkerSelection::BasicMarkerSelection(LoopModel* model, std::uint8_t selectionType)
    : BasicLoopSelection(requiredModel(model), checkedType(selectionType))
{
}

BasicMarkerSelection::BasicMarkerSelection(LoopModel* model, TimelineMarker* marker)
    : BasicLoopSelection(requiredModel(model), typeForMarker(marker))
{
    includeMarker(marker);
}

BasicMarkerSelection::~BasicMarkerSelection() = default;

void BasicMarkerSelection::includeMarker(TimelineMarker* marker)
{
    FOUNDATION_REQUIRE(marker);
    FOUNDATION_REQUIRE_DESCRIBED(!appliesToMarker(marker), "[m_selectedMarkers indexOfObject: marker] == NSNotFound");
    m_selectedMarkers.emplace_back(marker);
}

void BasicMarkerSelection::excludeMarker(TimelineMarker* marker)
{
    FOUNDATION_REQUIRE(marker);
    FOUNDATION_REQUIRE_DESCRIBED(appliesToMarker(marker), "[m_selectedMarkers indexOfObject: marker] != NSNotFound");
    std::erase_if(m_selectedMarkers, [&](const foundation::Ref<TimelineMarker>& m) { return m.get() == marker; });
}

bool BasicMarkerSelection::appliesToMarker(const TimelineMarker* marker) const
{
    FOUNDATION_REQUIRE(marker);
    return std::any_of(m_selectedMarkers.begin(), m_selectedMarkers.end(),
        [&](const foundation::Ref<TimelineMarker>& m) { return m.get() == marker; });
}

void BasicMarkerSelection::selectAll()
{
    LoopModel* song = model();
    for (std::uint32_t index = 0; index < song->numberOfMarkers(); ++index) {
        TimelineMarker* marker = song->markerAtIndex(index);
        // Markers already selected keep their place and new ones follow in the song's order. The
        // position is asked for in beats whatever the marker's unit, and only exactly 0 is left
        // out.
        if (marker && !appliesToMarker(marker) && song->markerPositionInBeats(marker) != 0.0)
            m_selectedMarkers.emplace_back(marker);
    }
}

void BasicMarkerSelection::deselectAll() { m_selectedMarkers.clear(); }
