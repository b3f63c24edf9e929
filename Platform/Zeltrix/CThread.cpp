#include "Zeltrix/CThread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace zeltrix {

CThread::~CThread()
{
    // The thread's last step lets go of its reference and then of this lock: an owner whose
    // reference became the last in between frees the object only once the thread is out of it.
    std::lock_guard lock(m_stateMutex);
}

void CThread::exit() noexcept { m_exitRequested.store(true, std::memory_order_release); }

bool CThread::isRunning() const
{
    std::lock_guard lock(m_stateMutex);
    return m_state == State::Running;
}

bool CThread::sleepUntilThreadExits(bool reportIfStillRunning, int count)
{
    const auto timeout = std::chrono::milliseconds(10) * std::max(count, 0);
    std::unique_lock lock(m_stateMutex);
    bool ended = m_stateChanged.wait_for(lock, timeout, [this] { return m_state != State::Running; });
    if (!ended && reportIfStillRunning)
        std::fprintf(stderr, "zeltrix: a thread did not end within %lld ms of being asked to\n",
            static_cast<long long>(timeout.count()));
    return ended;
}

bool CThread::markStarting()
{
    std::lock_guard lock(m_stateMutex);
    if (m_state != State::NotStarted)
        return false;
    m_state = State::Running;
    Retain();
    return true;
}

void CThread::abandonStart() noexcept
{
    {
        std::lock_guard lock(m_stateMutex);
        m_state = State::NotStarted;
    }
    Release();
}

void CThread::runBody() noexcept
{
    // An exception leaving a thread would end the process; report it instead.
    try {
        run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zeltrix: a thread ended with an exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "zeltrix: a thread ended with an unknown exception\n");
    }
    // Ended and unreferenced become visible together: a waiter told the thread has ended may drop the
    // last reference at once. When this was the last one nobody can be waiting, and the object goes
    // only after the lock is free.
    bool last = false;
    {
        std::lock_guard lock(m_stateMutex);
        m_state = State::Ended;
        last = DropReference();
        m_stateChanged.notify_all();
    }
    if (last)
        delete this;
}

} // namespace zeltrix
