#pragma once
// A main-thread dispatcher that runs its work only when the main thread pumps it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Foundation/MainThreadDispatcher.h"

namespace foundation {

class PumpedMainThread final : public MainThreadDispatcher {
public:
    // The main thread is the one that creates it unless another is named.
    explicit PumpedMainThread(std::thread::id mainThread = std::this_thread::get_id());

    void post(Task task) override;
    void postWhenIdle(Task task) override;
    bool isMainThread() const override;

    // Main thread only. Runs posted tasks in order, and idle tasks whenever no
    // posted task waits, until neither is left (work added meanwhile included);
    // answers how many ran. A task that throws leaves the rest queued.
    std::size_t pump();

    // Main thread only. Runs work as it arrives until the predicate holds
    // (checked before and after each task) or the timeout passes; answers the
    // predicate's last value.
    bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

    bool hasPendingWork() const;

private:
    bool runOne();
    void requireMainThread(const char* operation) const;

    const std::thread::id m_mainThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_workArrived;
    std::deque<Task> m_tasks;
    std::deque<Task> m_idleTasks;
};

} // namespace foundation
