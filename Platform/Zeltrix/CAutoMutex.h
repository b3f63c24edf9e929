#pragma once
// Holds a CMutex for the lifetime of a scope.
#include "Zeltrix/CMutex.h"

namespace zeltrix {

class CAutoMutex {
public:
    enum Option : int {
        kLockWithoutBlocking = 0, // try once; ownsLock() tells whether it was taken
        kLockWithBlocking = 1, // wait for the lock
    };

    // Keeps the mutex alive through the reference while the scope lasts.
    explicit CAutoMutex(const CMutexRef& mutex, int option = kLockWithBlocking);
    // For a mutex embedded in an object that outlives the scope.
    explicit CAutoMutex(CMutex& mutex, int option = kLockWithBlocking);
    ~CAutoMutex();
    CAutoMutex(const CAutoMutex&) = delete;
    CAutoMutex& operator=(const CAutoMutex&) = delete;

    bool ownsLock() const noexcept { return m_ownsLock; }

private:
    void lock(int option);

    CMutexRef m_mutexRef;
    CMutex* m_mutex;
    bool m_ownsLock = false;
};

} // namespace zeltrix
