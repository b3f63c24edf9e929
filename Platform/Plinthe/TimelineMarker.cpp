/*
 * Ties a loop marker to its wrapper through a back pointer held in the marker: the constructor
 * sets it, wrap() returns the wrapper it finds there, and the destructor clears it.
 */
#include "Plinthe/TimelineMarker.h"

#include "Zeltrix/CException.h"

TimelineMarker::TimelineMarker(const loop::CTimelineMarkerRef& marker)
    : m_marker(marker)
{
    m_marker->setObjectiveCWrapper(this);
}

TimelineMarker::~TimelineMarker()
{
    // Another wrapper may have registered since, and its pointer must survive this one's end.
    if (m_marker->getObjectiveCWrapper() == this)
        m_marker->setObjectiveCWrapper(nullptr);
}

foundation::Ref<TimelineMarker> TimelineMarker::create(
    double position, std::int32_t markerUnit, const std::string& name)
{
    return wrap(loop::CTimelineMarkerRef(new loop::CTimelineMarker(position, markerUnit, name)));
}

foundation::Ref<TimelineMarker> TimelineMarker::wrap(const loop::CTimelineMarkerRef& marker)
{
    if (!marker)
        throw zeltrix::CParamException("marker is null");
    if (auto* existing = static_cast<TimelineMarker*>(marker->getObjectiveCWrapper()))
        return foundation::Ref<TimelineMarker>(existing);
    return foundation::Ref<TimelineMarker>(new TimelineMarker(marker));
}
