/*
 * Holds tasks in two queues, one for posted work and one for idle work, that other threads may add
 * to and the main thread empties. One mutex guards both queues, and each addition signals a
 * condition variable that a waiting runUntil sleeps on. Both pump and runUntil take tasks through
 * runOne, one at a time.
 */
#include "Foundation/PumpedMainThread.h"

#include <string>
#include <utility>

#include "Foundation/Exception.h"

namespace foundation {

PumpedMainThread::PumpedMainThread(std::thread::id mainThread)
    : m_mainThread(mainThread)
{
}

void PumpedMainThread::post(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_workArrived.notify_all();
}

void PumpedMainThread::postWhenIdle(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_idleTasks.push_back(std::move(task));
    }
    m_workArrived.notify_all();
}

bool PumpedMainThread::isMainThread() const { return std::this_thread::get_id() == m_mainThread; }

bool PumpedMainThread::hasPendingWork() const
{
    std::lock_guard lock(m_mutex);
    return !m_tasks.empty() || !m_idleTasks.empty();
}

bool PumpedMainThread::runOne()
{
    Task task;
    {
        std::lock_guard lock(m_mutex);
        // The queue is chosen afresh for each task: with idle tasks A and B waiting, a task that A
        // posts runs before B.
        std::deque<Task>& queue = m_tasks.empty() ? m_idleTasks : m_tasks;
        if (queue.empty())
            return false;
        // The task is off the queue and the lock released before it runs, so it may post or pump
        // again without deadlock.
        task = std::move(queue.front());
        queue.pop_front();
    }
    if (task)
        task();
    return true;
}

std::size_t PumpedMainThread::pump()
{
    requireMainThread("pump");
    std::size_t count = 0;
    while (runOne())
        ++count;
    return count;
}

bool PumpedMainThread::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    requireMainThread("runUntil");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate())
            return true;
        // Each call runs at least one task that waits; work that keeps arriving (a task that posts
        // another, a thread posting faster than this one runs) does not hold the caller past its timeout.
        if (runOne()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return predicate();
            continue;
        }
        // Work may have arrived since runOne found none, so the queues are checked again under the
        // lock before sleeping.
        std::unique_lock lock(m_mutex);
        if (!m_tasks.empty() || !m_idleTasks.empty())
            continue;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Only a post ends this wait early: a thread that changes what the predicate reads must
        // post afterwards, or the change is seen only at the deadline.
        m_workArrived.wait_until(lock, deadline, [this] { return !m_tasks.empty() || !m_idleTasks.empty(); });
    }
}

void PumpedMainThread::requireMainThread(const char* operation) const
{
    if (!isMainThread())
        Exception::raise(kInternalInconsistencyException,
            std::string("PumpedMainThread::") + operation + " called off the main thread");
}

} // namespace foundation
