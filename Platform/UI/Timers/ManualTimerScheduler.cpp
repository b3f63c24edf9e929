/*
 * Fires timers from a clock that only advance moves, keeping each scheduled timer in a list with
 * its next fire time. Instances must end in the reverse order of their making, as each restores
 * the scheduler it replaced.
 */
#include "UI/Timers/ManualTimerScheduler.h"

#include <algorithm>

namespace ui {

ManualTimerScheduler::ManualTimerScheduler()
    : m_previous(TimerScheduler::install(this))
{
}

ManualTimerScheduler::~ManualTimerScheduler()
{
    TimerScheduler::install(m_previous);
    std::vector<Entry> entries = std::move(m_entries);
    m_entries.clear();
    for (Entry& entry : entries)
        entry.timer->setScheduler(nullptr);
}

void ManualTimerScheduler::schedule(Timer& timer)
{
    m_entries.push_back(Entry { foundation::Ref<Timer>(&timer), m_now + timer.timeInterval() });
}

void ManualTimerScheduler::unschedule(Timer& timer)
{
    auto found
        = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.timer.get() == &timer; });
    if (found != m_entries.end())
        m_entries.erase(found);
}

void ManualTimerScheduler::advance(double seconds)
{
    const double end = m_now + seconds;
    // The earliest entry is sought afresh each round, since callbacks may change the list: from 0,
    // advance(1) fires a repeating 0.4 s timer at 0.4 and 0.8.
    for (;;) {
        auto due = std::min_element(
            m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.fireTime < b.fireTime; });
        if (due == m_entries.end() || due->fireTime > end)
            break;
        foundation::Ref<Timer> timer = due->timer;
        m_now = std::max(m_now, due->fireTime);
        // A repeating timer is due again one interval later; a zero interval still moves on.
        if (timer->repeats())
            due->fireTime += std::max(timer->timeInterval(), 1e-9);
        timer->fire();
    }
    m_now = end;
}

} // namespace ui
