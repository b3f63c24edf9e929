#pragma once
// A non-recursive lock that the render thread may try without waiting.
// Locking it twice on one thread is reported as an exception, not a deadlock.
#include <atomic>
#include <pthread.h>

#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace zeltrix {

class CMutex : public CSharedObject {
public:
    CMutex() = default;
    ~CMutex() override;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // Waits for the lock. Throws CException when the calling thread holds it already.
    void lockWithBlocking();
    // Takes the lock if it is free; answers false at once when anyone holds it.
    // Never allocates or waits, so the render thread may call it.
    bool lockWithoutBlocking() noexcept;
    // Answers false (and changes nothing) when the calling thread does not hold the lock.
    bool unlock() noexcept;
    // Whether some thread holds the lock at this moment (a snapshot).
    bool isLocked() const noexcept { return m_locked.load(std::memory_order_acquire); }

private:
    bool heldByCaller() const noexcept;
    void markTaken() noexcept;

    pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<bool> m_locked { false };
    // Meaningful only while m_locked; written by the holder alone.
    std::atomic<pthread_t> m_owner {};
};

using CMutexRef = CSharedObjectRef<CMutex>;

} // namespace zeltrix
