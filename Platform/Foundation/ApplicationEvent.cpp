/*
 * Builds an event and stamps it with the current host time when the given time stamp is exactly
 * 0.0; other values are kept.
 */
#include "Foundation/ApplicationEvent.h"

#include "Foundation/HostTime.h"

namespace foundation {

ApplicationEvent::ApplicationEvent(
    std::int16_t subtype, std::intptr_t data1, std::intptr_t data2, std::intptr_t windowNumber, double timestamp)
    : m_subtype(subtype)
    , m_data1(data1)
    , m_data2(data2)
    , m_windowNumber(windowNumber)
    , m_timestamp(timestamp != 0.0 ? timestamp : hostTimeToSeconds(hostTimeNow()))
{
}

} // namespace foundation
