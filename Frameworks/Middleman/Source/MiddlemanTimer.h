#pragma once
// The sequencer thread's repeating 0.05 s timer; each firing is one tick of
// the sequencer.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace foundation {
class RunLoopThread;
}
class SequencerOwner;

class MiddlemanTimer {
public:
    static constexpr std::chrono::milliseconds kInterval { 50 };

    MiddlemanTimer() = default;
    ~MiddlemanTimer();
    MiddlemanTimer(const MiddlemanTimer&) = delete;
    MiddlemanTimer& operator=(const MiddlemanTimer&) = delete;

    // Schedules the timer in the run loop (a running timer is left as it is); null
    // arguments keep what an earlier start gave.
    void start(SequencerOwner* owner, foundation::RunLoopThread* runLoop);
    // The tick (sequencer thread).
    void timerProc();
    // One tick now, on the sequencer thread, while the caller waits; false when it does not run.
    bool fire();
    void stop();
    bool isScheduled() const { return m_timer.load() != 0; }
    // Ticks begun, and ticks ended (what each hands over is handed over by then).
    std::uint64_t tickCount() const { return m_ticks.load(); }
    std::uint64_t ticksEnded() const { return m_ticksEnded.load(); }

private:
    SequencerOwner* m_owner = nullptr;
    foundation::RunLoopThread* m_runLoop = nullptr;
    std::atomic<std::uint64_t> m_timer { 0 };
    std::atomic<std::uint64_t> m_ticks { 0 };
    std::atomic<std::uint64_t> m_ticksEnded { 0 };
};
