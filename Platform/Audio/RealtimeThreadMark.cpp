#include "Audio/RealtimeThreadMark.h"

namespace {
// One flag per thread, in this library only, so that every library and test reads the same mark.
thread_local bool t_marked = false;
} // namespace

RealtimeThreadMark::RealtimeThreadMark() noexcept
    : m_wasMarked(t_marked)
{
    t_marked = true;
}

RealtimeThreadMark::~RealtimeThreadMark() { t_marked = m_wasMarked; }

bool RealtimeThreadMark::IsMarked() noexcept { return t_marked; }
