/*
 * Builds a marker from position, unit and name; its URL stays empty until setURL().
 */
#include "Plinthe/Support/CTimelineMarker.h"

#include <utility>

namespace loop {

CTimelineMarker::CTimelineMarker(double position, std::int32_t markerUnit, std::string name)
    : m_position(position)
    , m_markerUnit(markerUnit)
    , m_name(std::move(name))
{
}

CTimelineMarker::~CTimelineMarker() = default;

} // namespace loop
