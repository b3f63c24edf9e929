#pragma once
// A stopwatch on the monotonic clock: made stopped, it adds up the time
// between each start and the stop that follows. Never allocates, so the
// render thread may use it.
#include <chrono>

namespace zeltrix {

class CTimer {
public:
    CTimer() noexcept = default;

    // Starting a running timer changes nothing.
    void start() noexcept;
    // Stopping a stopped timer changes nothing.
    void stop() noexcept;
    bool isRunning() const noexcept { return m_running; }
    // Time counted so far, including the running span.
    double seconds() const noexcept;

private:
    using Clock = std::chrono::steady_clock;

    Clock::duration m_elapsed {};
    Clock::time_point m_startedAt {};
    bool m_running = false;
};

} // namespace zeltrix
