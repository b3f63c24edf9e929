#include "Zeltrix/CMutex.h"

#include <cerrno>

#include "Zeltrix/CException.h"

namespace zeltrix {

CMutex::CMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Error checking turns a second lock on the owning thread into EDEADLK
    // instead of a hang, and lets a non-owner's unlock be refused.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    int status = pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (status != 0)
        throw CException(CException::kGeneric, "pthread_mutex_init failed with %d", status);
}

CMutex::~CMutex() { pthread_mutex_destroy(&m_mutex); }

void CMutex::lockWithBlocking()
{
    int status = pthread_mutex_lock(&m_mutex);
    if (status == EDEADLK)
        throw CException(CException::kGeneric, "CMutex::lockWithBlocking: the calling thread holds the lock already");
    if (status != 0)
        throw CException(CException::kGeneric, "pthread_mutex_lock failed with %d", status);
    m_locked.store(true, std::memory_order_release);
}

bool CMutex::lockWithoutBlocking() noexcept
{
    if (pthread_mutex_trylock(&m_mutex) != 0)
        return false;
    m_locked.store(true, std::memory_order_release);
    return true;
}

bool CMutex::unlock() noexcept
{
    // Only the owner may clear the flag; a refused unlock leaves it as it was.
    bool wasLocked = m_locked.exchange(false, std::memory_order_acq_rel);
    if (pthread_mutex_unlock(&m_mutex) != 0) {
        m_locked.store(wasLocked, std::memory_order_release);
        return false;
    }
    return true;
}

} // namespace zeltrix
