/*
 * Ties each core marker to a single interface object through a back pointer: the constructor sets
 * it, wrap looks it up and the destructor clears it. New and decoded markers go through wrap as
 * well.
 */
#include "Plinthe/Support/TimelineMarker.h"

#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Zeltrix/CException.h"

TimelineMarker::TimelineMarker(const loop::CTimelineMarkerRef& marker)
    : m_marker(marker)
{
    m_marker->setObjectiveCWrapper(this);
}

TimelineMarker::~TimelineMarker()
{
    // Clears the pointer only while it still names this object, so wrap cannot return a destroyed
    // one and another object's entry is left alone.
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
    // The cast holds only as long as nothing but a TimelineMarker is stored as the wrapper.
    if (auto* existing = static_cast<TimelineMarker*>(marker->getObjectiveCWrapper()))
        return foundation::Ref<TimelineMarker>(existing);
    return foundation::Ref<TimelineMarker>(new TimelineMarker(marker));
}

std::vector<std::string> TimelineMarker::archiveClassNames() const { return { "TimelineMarker", "NSObject" }; }

void TimelineMarker::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    // The keys must match those in decodeWithCoder, including the space in "marker unit". URL,
    // display type and model are not written.
    coder.encodeDouble("position", position());
    coder.encodeInt32("marker unit", markerUnit());
    coder.encodeString("name", name());
}

foundation::Ref<foundation::Object> TimelineMarker::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    // A record without a name gives an empty one.
    foundation::Ref<TimelineMarker> marker = create(coder.decodeFiniteDouble("position"),
        coder.decodeInt32("marker unit"), coder.decodeString("name").value_or(""));
    coder.registerDecoded(marker.get());
    return marker;
}
