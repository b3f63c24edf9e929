/*
 * Hands new timers to the current scheduler, runs their callbacks when it fires them, and takes
 * them off that same scheduler when they are invalidated.
 */
#include "UI/Timers/Timer.h"

#include <utility>

#include "UI/Timers/TimerScheduler.h"

namespace ui {

using foundation::Ref;

Timer::Timer(double interval, bool repeats, Callback callback)
    : m_interval(interval)
    , m_repeats(repeats)
    , m_callback(std::move(callback))
{
}

Timer::~Timer() = default;

Ref<Timer> Timer::scheduledTimer(double interval, bool repeats, Callback callback)
{
    Ref<Timer> timer(new Timer(interval, repeats, std::move(callback)));
    timer->m_scheduler = &TimerScheduler::current();
    timer->m_scheduler->schedule(*timer);
    return timer;
}

void Timer::invalidate()
{
    if (!m_valid)
        return;
    m_valid = false;
    // The scheduler may hold the last reference.
    Ref<Timer> keep(this);
    // Null when the scheduler went first; then there is nothing to leave.
    if (TimerScheduler* scheduler = std::exchange(m_scheduler, nullptr))
        scheduler->unschedule(*this);
}

void Timer::fire()
{
    if (!m_valid)
        return;
    // The callback may invalidate the timer and so drop the last reference.
    Ref<Timer> keep(this);
    if (!m_repeats)
        invalidate();
    if (m_callback)
        m_callback(*this);
}

} // namespace ui
