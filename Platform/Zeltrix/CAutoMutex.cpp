/*
 * Both constructors hand the mutex to lock(), which notes in m_ownsLock whether it was taken; the
 * destructor unlocks only in that case.
 */
#include "Zeltrix/CAutoMutex.h"

#include "Zeltrix/CException.h"

namespace zeltrix {

CAutoMutex::CAutoMutex(const CMutexRef& mutex, int option)
    : m_mutexRef(mutex)
    , m_mutex(mutex.getPtr())
{
    lock(option);
}

CAutoMutex::CAutoMutex(CMutex& mutex, int option)
    : m_mutex(&mutex)
{
    lock(option);
}

CAutoMutex::~CAutoMutex()
{
    if (m_ownsLock)
        m_mutex->unlock();
}

void CAutoMutex::lock(int option)
{
    // A throw from here leaves the constructor unfinished, so the destructor does not run and
    // nothing is unlocked.
    if (!m_mutex)
        throw CNullPointerException("CAutoMutex: the mutex reference is empty");
    switch (option) {
    case kLockWithBlocking:
        m_mutex->lockWithBlocking();
        m_ownsLock = true;
        break;
    case kLockWithoutBlocking:
        m_ownsLock = m_mutex->lockWithoutBlocking();
        break;
    default:
        throw CParamException("CAutoMutex: unknown option %d", option);
    }
}

} // namespace zeltrix
