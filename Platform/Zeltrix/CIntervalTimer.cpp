/*
 * Calls userTimer on a separate thread at a steady period. start() clears the stop flags and
 * launches loop(), which sleeps on m_wake until a step is due or a stop is requested; stop() sets
 * the flags and wakes it, and stopAndWait() joins the thread as well. m_mutex guards
 * m_stopRequested and the m_thread handle, while the atomics are read without it.
 */
#include "Zeltrix/CIntervalTimer.h"

#include <algorithm>
#include <system_error>

#include "Zeltrix/CException.h"

namespace zeltrix {

namespace {

std::chrono::microseconds intervalTimerDelay(double seconds)
{
    // Written as a negation so that NaN, too, means no delay.
    if (!(seconds > 0.0))
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(std::int64_t(std::min(seconds, 3600.0) * 1e6));
}

} // namespace

CIntervalTimer::CIntervalTimer(std::uint64_t periodMicroseconds, double delaySeconds, void* userData)
    : m_period(std::chrono::microseconds(std::int64_t(std::min<std::uint64_t>(periodMicroseconds, 3'600'000'000ull))))
    , m_delay(intervalTimerDelay(delaySeconds))
    , m_userData(userData)
{
}

CIntervalTimer::~CIntervalTimer() { stopAndWait(); }

void CIntervalTimer::start()
{
    std::lock_guard lock(m_mutex);
    // A stopped thread stays joinable until it is joined, so a restart takes effect only after
    // stopAndWait().
    if (m_thread.joinable())
        return;
    m_stopRequested = false;
    m_stopping.store(false, std::memory_order_release);
    m_running.store(true, std::memory_order_release);
    try {
        m_thread = std::thread([this] { loop(); });
    } catch (const std::system_error& error) {
        m_running.store(false, std::memory_order_release);
        throw CException(CException::kGeneric, "CIntervalTimer: no thread: %s", error.what());
    }
}

void CIntervalTimer::stop() noexcept
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
        m_stopping.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
}

void CIntervalTimer::stopAndWait() noexcept
{
    stop();
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            return;
        if (m_thread.get_id() == std::this_thread::get_id())
            return;
        // The handle is moved out so that the join happens without the mutex: loop() needs it to
        // see the stop request.
        thread = std::move(m_thread);
    }
    thread.join();
}

void CIntervalTimer::loop() noexcept
{
    auto next = std::chrono::steady_clock::now() + m_delay;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_until(lock, next, [this] { return m_stopRequested; });
            if (m_stopRequested)
                break;
        }
        // Counted from the due time and not from the end of the step, so small delays do not add
        // up.
        next += m_period;
        try {
            userTimer(m_userData);
        } catch (...) {
            stop();
        }
        m_steps.fetch_add(1, std::memory_order_acq_rel);
        // A step that took longer than the period is followed at once, not by a burst.
        const auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now;
    }
    m_running.store(false, std::memory_order_release);
}

} // namespace zeltrix
