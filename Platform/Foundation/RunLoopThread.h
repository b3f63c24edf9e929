#pragma once
// A thread of our own that runs a loop of messages and timers. Messages are
// values (callables) run one at a time in the order they were posted; a
// synchronous post waits for its message to be handled and fails at once when
// the loop does not run, so a poster never hangs on a loop that has ended.
// Repeating timers keep the schedule start + n × interval and skip the
// firings they missed, so a late loop never runs a burst of catch-up firings.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace foundation {

class RunLoopThread {
public:
    using Message = std::function<void()>;
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    // The loop's idea of now. A clock of its own (for tests) does not advance
    // by itself: call clockAdvanced() after moving it.
    using TimeSource = std::function<TimePoint()>;
    using TimerId = std::uint64_t;

    explicit RunLoopThread(std::string name, TimeSource timeSource = {});
    // Quits and waits for the thread.
    ~RunLoopThread();
    RunLoopThread(const RunLoopThread&) = delete;
    RunLoopThread& operator=(const RunLoopThread&) = delete;

    // Starts the thread and runs setUp on it before anything else; returns once
    // setUp has returned (rethrowing what it threw, in which case the loop does
    // not run). False when the loop runs already.
    bool start(const Message& setUp = {});
    // Ends the loop after the message or timer it is running. Messages still
    // queued are dropped, and their synchronous posters return false. Waits for
    // the thread unless called on it.
    void quit();
    bool isRunning() const;
    bool isLoopThread() const;

    // Any thread; false when the loop does not run.
    bool post(Message message);
    // Runs the message on the loop and waits for it; on the loop thread itself
    // it runs at once. False when the loop does not run or ends before the
    // message's turn; what the message throws is thrown here.
    bool postAndWait(Message message);

    // A timer first due one interval from now; a repeating one then at every
    // further multiple of the interval. Zero when the loop does not run.
    TimerId addTimer(std::chrono::nanoseconds interval, bool repeats, Message callback);
    // A timer removed during its own callback does not fire again.
    void removeTimer(TimerId timer);
    bool hasTimer(TimerId timer) const;
    // Runs a timer's callback now, on the loop, and waits; its schedule stays as it was.
    bool fireTimer(TimerId timer);

    // Wakes the loop to look at the time again (for a clock of its own).
    void clockAdvanced();
    // Messages waiting for their turn.
    std::size_t pendingMessageCount() const;

    // The first time of the schedule start + n × interval (n ≥ 1) that lies after now.
    static TimePoint nextFiring(TimePoint start, std::chrono::nanoseconds interval, TimePoint now);

private:
    struct Entry {
        Message message;
        // Set for synchronous posts; dropping the entry unset breaks the promise.
        std::shared_ptr<std::promise<void>> done;
    };
    struct Timer {
        TimerId id;
        std::chrono::nanoseconds interval;
        bool repeats;
        TimePoint start;
        TimePoint due;
        std::shared_ptr<Message> callback;
    };

    void threadMain(const Message& setUp, std::promise<void>& started);
    // Called with the lock held: the due timer to fire, if any.
    bool takeDueTimer(std::shared_ptr<Message>& callback, TimerId& id);
    void rescheduleAfterFiring(TimerId id);
    TimePoint now() const;
    static void run(Entry& entry);
    bool enqueue(Entry entry);

    const std::string m_name;
    const TimeSource m_timeSource;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_queue;
    std::vector<Timer> m_timers;
    TimerId m_nextTimerId = 1;
    bool m_running = false;
    bool m_quitRequested = false;
    std::thread m_thread;
    std::thread::id m_threadId;
};

} // namespace foundation
