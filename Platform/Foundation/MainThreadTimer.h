#pragma once
// A timer whose action runs on the main thread, through the main-thread
// dispatcher (the application's event loop, or the pumped main thread of
// headless programs and tests). A shared timing thread keeps the schedule;
// while a firing still waits for the main thread the next one is skipped, so
// a busy main thread never receives a burst of firings.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "Foundation/MainThreadDispatcher.h"

namespace foundation {

class MainThreadTimer {
public:
    using Action = std::function<void()>;

    // First due one interval from now; a repeating timer then at every further
    // multiple of the interval.
    MainThreadTimer(std::chrono::nanoseconds interval, bool repeats, Action action);
    MainThreadTimer(std::chrono::nanoseconds interval, bool repeats, Action action, MainThreadDispatcher& dispatcher);
    // Invalidates.
    ~MainThreadTimer();
    MainThreadTimer(const MainThreadTimer&) = delete;
    MainThreadTimer& operator=(const MainThreadTimer&) = delete;

    // On the main thread: once it returns the action never runs again.
    void invalidate();
    bool isValid() const;
    // On the main thread: runs the action now; the schedule stays as it was.
    void fire();
    std::chrono::nanoseconds interval() const { return m_interval; }
    // How often the schedule came due so far, firings skipped included.
    std::uint64_t dueCount() const;

private:
    struct State;

    const std::chrono::nanoseconds m_interval;
    std::shared_ptr<State> m_state;
    std::uint64_t m_timerId = 0;
};

} // namespace foundation
