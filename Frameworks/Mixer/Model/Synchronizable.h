#pragma once
// Synchronizable: a recursive lock with a condition to wait on, used the monitor
// way: waiting and notifying happen while holding the lock.
#include <atomic>
#include <cstdint>
#include <pthread.h>

class Synchronizable {
public:
    static constexpr std::int64_t NS_PER_SEC = 1000000000;

    Synchronizable();
    virtual ~Synchronizable();
    Synchronizable(const Synchronizable&) = delete;
    Synchronizable& operator=(const Synchronizable&) = delete;

    void Lock();
    // For the owner only.
    void Unlock();

    // Waits for a notification; the lock is released meanwhile and held again, at the
    // same depth, on return (also when the wait is left by an exception).
    void Wait();
    // As Wait with a time limit: false at once below 0, false when the limit passed, true otherwise.
    bool Wait(std::int64_t nanoseconds);
    // Waits until a deadline in nanoseconds of the up-time clock; false at once for a past deadline.
    bool WaitUntil(std::uint64_t deadline);

    void Notify();
    void NotifyAll();

    // Nanoseconds of the up-time clock that WaitUntil measures against.
    static std::uint64_t UpTimeNanoseconds();

private:
    bool WaitWithDeadline(const struct timespec* deadline);

    pthread_mutex_t m_mutex;
    // Read without the mutex by threads asking whether they own the lock; changed only by the owner.
    std::atomic<pthread_t> m_owner;
    std::atomic<bool> m_owned { false };
    std::uint32_t m_depth = 0;
    pthread_cond_t m_condition;
};
