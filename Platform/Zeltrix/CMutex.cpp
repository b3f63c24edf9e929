/*
 * Pairs a pthread mutex with a record of its holder. Both lock calls ask heldByCaller() before
 * they touch the pthread mutex and call markTaken() once they have it.
 */
#include "Zeltrix/CMutex.h"

#include "Zeltrix/CException.h"

namespace zeltrix {

CMutex::~CMutex() { pthread_mutex_destroy(&m_mutex); }

bool CMutex::heldByCaller() const noexcept
{
    return m_locked.load(std::memory_order_acquire)
        && pthread_equal(m_owner.load(std::memory_order_relaxed), pthread_self());
}

void CMutex::markTaken() noexcept
{
    // The owner is stored before the release store below, so a thread that reads m_locked as true
    // does not see an earlier owner.
    m_owner.store(pthread_self(), std::memory_order_relaxed);
    m_locked.store(true, std::memory_order_release);
}

void CMutex::lockWithBlocking()
{
    if (heldByCaller())
        throw CException(CException::kGeneric, "CMutex::lockWithBlocking: the calling thread holds the lock already");
    int status = pthread_mutex_lock(&m_mutex);
    if (status != 0)
        throw CException(CException::kGeneric, "pthread_mutex_lock failed with %d", status);
    markTaken();
}

bool CMutex::lockWithoutBlocking() noexcept
{
    if (heldByCaller() || pthread_mutex_trylock(&m_mutex) != 0)
        return false;
    markTaken();
    return true;
}

bool CMutex::unlock() noexcept
{
    if (!heldByCaller())
        return false;
    // Cleared while the mutex is still held; done later, it could wipe the mark of the next
    // holder.
    m_locked.store(false, std::memory_order_release);
    pthread_mutex_unlock(&m_mutex);
    return true;
}

} // namespace zeltrix
