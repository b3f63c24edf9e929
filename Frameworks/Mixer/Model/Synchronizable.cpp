/*
 * Builds a recursive lock with a condition on a plain mutex. An owner id and flag let the holding
 * thread recognise itself, and a depth counts its extra locks, so only the outermost Lock and
 * Unlock touch the mutex. A wait needs the lock held, gives it up at whatever depth and restores
 * that depth afterwards. Wakeups can be spurious, so callers recheck their condition.
 */
#include "Mixer/Model/Synchronizable.h"

#include <cerrno>
#include <ctime>

Synchronizable::Synchronizable()
    : m_owner(pthread_t {})
{
    pthread_mutex_init(&m_mutex, nullptr);
    // Time limits are measured on the up-time clock, so changes of the wall clock do not stretch them.
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

Synchronizable::~Synchronizable()
{
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

std::uint64_t Synchronizable::UpTimeNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * NS_PER_SEC + std::uint64_t(now.tv_nsec);
}

void Synchronizable::Lock()
{
    if (m_owned.load(std::memory_order_acquire)
        && pthread_equal(m_owner.load(std::memory_order_relaxed), pthread_self())) {
        ++m_depth;
        return;
    }
    pthread_mutex_lock(&m_mutex);
    m_depth = 0;
    // Stored before the flag's release, so a thread that sees another holder's flag also sees that
    // holder's id, not its own old one.
    m_owner.store(pthread_self(), std::memory_order_relaxed);
    m_owned.store(true, std::memory_order_release);
}

void Synchronizable::Unlock()
{
    // Three Locks leave a depth of 2, so the third Unlock frees the mutex.
    if (m_depth > 0) {
        --m_depth;
        return;
    }
    // Cleared while the mutex is still held; later, it could wipe out the next holder's flag.
    m_owned.store(false, std::memory_order_release);
    pthread_mutex_unlock(&m_mutex);
}

bool Synchronizable::WaitWithDeadline(const timespec* deadline)
{
    // Other holders overwrite these fields during the wait. The destructor puts them back once the
    // mutex is held again, after a time-out too.
    struct Restore {
        Synchronizable& lock;
        std::uint32_t depth;
        ~Restore()
        {
            lock.m_depth = depth;
            lock.m_owner.store(pthread_self(), std::memory_order_relaxed);
            lock.m_owned.store(true, std::memory_order_release);
        }
    } restore { *this, m_depth };
    m_depth = 0;
    m_owned.store(false, std::memory_order_release);
    int result = deadline ? pthread_cond_timedwait(&m_condition, &m_mutex, deadline)
                          : pthread_cond_wait(&m_condition, &m_mutex);
    return result != ETIMEDOUT;
}

void Synchronizable::Wait() { WaitWithDeadline(nullptr); }

bool Synchronizable::Wait(std::int64_t nanoseconds)
{
    // A negative time returns without releasing the lock; zero does release it briefly.
    if (nanoseconds < 0)
        return false;
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(nanoseconds / NS_PER_SEC);
    deadline.tv_nsec += long(nanoseconds % NS_PER_SEC);
    // 5.9 s plus 1.3 s gives 6 s and 1200000000 ns, carried to 7 s and 200000000 ns. Both parts
    // are under a second, so one carry is enough.
    if (deadline.tv_nsec >= NS_PER_SEC) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= NS_PER_SEC;
    }
    return WaitWithDeadline(&deadline);
}

bool Synchronizable::WaitUntil(std::uint64_t deadline)
{
    std::uint64_t now = UpTimeNanoseconds();
    // Tested first because the unsigned subtraction below would wrap for a past deadline.
    if (deadline <= now)
        return Wait(0);
    std::uint64_t remaining = deadline - now;
    return Wait(remaining > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(remaining));
}

void Synchronizable::Notify() { pthread_cond_signal(&m_condition); }

void Synchronizable::NotifyAll() { pthread_cond_broadcast(&m_condition); }
