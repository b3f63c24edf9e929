#pragma once
// Work done in small steps on a thread of its own: once started, userTimer runs every period
// until the timer is stopped. A step that throws stops the timer (the subclass reports what it
// must before it throws). A subclass calls stopAndWait in its destructor, so that no step runs
// while its members go away.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Zeltrix/CSharedObject.h"

namespace zeltrix {

class CIntervalTimer : public CSharedObject {
public:
    // period: microseconds between the starts of two steps; delay: seconds before the first one.
    CIntervalTimer(std::uint64_t periodMicroseconds, double delaySeconds, void* userData);
    ~CIntervalTimer() override;
    CIntervalTimer(const CIntervalTimer&) = delete;
    CIntervalTimer& operator=(const CIntervalTimer&) = delete;

    // Starting a started timer changes nothing. Throws CException when no thread can be made.
    void start();
    // Asks the steps to end, from any thread (a step may stop its own timer); it does not wait.
    void stop() noexcept;
    // Stops and waits for the step under way to end; on the timer's own thread it only stops.
    void stopAndWait() noexcept;
    bool isRunning() const noexcept { return m_running.load(std::memory_order_acquire); }
    // Steps run so far.
    std::uint64_t steps() const noexcept { return m_steps.load(std::memory_order_acquire); }

protected:
    // One step, on the timer's thread.
    virtual void userTimer(void* userData) = 0;
    // A step that waits asks this to give up early once the timer is stopped.
    bool stopRequested() const noexcept { return m_stopping.load(std::memory_order_acquire); }

private:
    void loop() noexcept;

    const std::chrono::microseconds m_period;
    const std::chrono::microseconds m_delay;
    void* const m_userData;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_stopRequested = false;
    std::atomic<bool> m_stopping { false };
    std::atomic<bool> m_running { false };
    std::atomic<std::uint64_t> m_steps { 0 };
};

} // namespace zeltrix
