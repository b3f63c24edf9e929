/*
 * Counts the starts of a stopwatch and lists it by ID in a mutex-guarded map of pointers that the
 * map does not own.
 */
#include "AudioUnitBase/CModuleTimer.h"

#include <cstring>
#include <mutex>

namespace {
std::mutex g_timerMapMutex;
}

std::map<int, CModuleTimer*>& CModuleTimer::TimerMap()
{
    // Built on first use, so even a timer constructed during static initialization finds it ready.
    static std::map<int, CModuleTimer*> timers;
    return timers;
}

CModuleTimer::CModuleTimer(int id, const char* name)
    : m_id(id)
{
    if (name) {
        std::size_t length = std::strlen(name);
        m_name = std::make_unique<char[]>(length + 1);
        std::memcpy(m_name.get(), name, length + 1);
    }
    std::lock_guard lock(g_timerMapMutex);
    // Leaves an existing entry alone: a second timer for ID 7 works but is not listed.
    TimerMap().emplace(id, this);
}

CModuleTimer::~CModuleTimer()
{
    std::lock_guard lock(g_timerMapMutex);
    auto it = TimerMap().find(m_id);
    // An unlisted duplicate must not remove the first timer's entry.
    if (it != TimerMap().end() && it->second == this)
        TimerMap().erase(it);
}

void CModuleTimer::start()
{
    ++m_starts;
    zeltrix::CTimer::start();
}

CModuleTimer* CModuleTimer::Find(int id)
{
    std::lock_guard lock(g_timerMapMutex);
    auto it = TimerMap().find(id);
    return it == TimerMap().end() ? nullptr : it->second;
}
