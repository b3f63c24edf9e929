/*
 * stop adds the finished span to m_elapsed, while seconds adds the open span to a copy, so reading
 * a running timer does not disturb its count.
 */
#include "Zeltrix/CTimer.h"

namespace zeltrix {

void CTimer::start() noexcept
{
    if (m_running)
        return;
    m_startedAt = Clock::now();
    m_running = true;
}

void CTimer::stop() noexcept
{
    if (!m_running)
        return;
    m_elapsed += Clock::now() - m_startedAt;
    m_running = false;
}

double CTimer::seconds() const noexcept
{
    Clock::duration total = m_elapsed;
    if (m_running)
        total += Clock::now() - m_startedAt;
    return std::chrono::duration<double>(total).count();
}

} // namespace zeltrix
