/*
 * Runs callables and timers one at a time on a single thread that start creates and quit ends.
 * Other threads add work under one mutex and signal the condition variable; threadMain takes one
 * piece, releases the mutex to run it, then looks again, with due timers going ahead of queued
 * messages. A synchronous post carries a promise that is either fulfilled by the loop or broken
 * when its entry is dropped, so the poster wakes both ways. Once a loop has ended, start can run a
 * new one.
 */
#include "Foundation/RunLoopThread.h"

#include "Foundation/ScopeGuard.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <pthread.h>
#include <utility>

namespace foundation {

RunLoopThread::RunLoopThread(std::string name, TimeSource timeSource)
    : m_name(std::move(name))
    , m_timeSource(std::move(timeSource))
{
}

RunLoopThread::~RunLoopThread()
{
    quit();
    // Only a loop that quit itself from its own thread can still be joinable here.
    if (m_thread.joinable())
        m_thread.detach();
}

// Called with the mutex held, so a supplied time source must not call back into this object.
RunLoopThread::TimePoint RunLoopThread::now() const { return m_timeSource ? m_timeSource() : Clock::now(); }

RunLoopThread::TimePoint RunLoopThread::nextFiring(TimePoint start, std::chrono::nanoseconds interval, TimePoint now)
{
    if (interval <= std::chrono::nanoseconds::zero())
        return now;
    // Without this case a time well before the start would give a negative count of periods and a
    // firing before the start.
    if (now < start)
        return start + interval;
    // With start 0, interval 10 and now 25 this is 2 + 1 = 3 periods, so 30; at exactly 30 it
    // gives 40, strictly later.
    const auto periods = (now - start) / interval + 1;
    return start + periods * interval;
}

bool RunLoopThread::start(const Message& setUp)
{
    std::unique_lock lock(m_mutex);
    if (m_running)
        return false;
    if (m_thread.joinable()) {
        // An earlier run of the loop has ended; collect its thread first.
        std::thread ended = std::move(m_thread);
        lock.unlock();
        ended.join();
        lock.lock();
    }
    m_quitRequested = false;
    // Set before the thread exists, so that setUp can already post messages and add timers; they
    // wait until it has returned.
    m_running = true;
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> startedFuture = started->get_future();
    m_thread = std::thread([this, setUp, started] { threadMain(setUp, *started); });
    lock.unlock();
    // When get rethrows what setUp threw, the thread is already returning; joining it leaves the
    // object ready for another start.
    ScopeFailure collectThread([this] { m_thread.join(); });
    startedFuture.get();
    return true;
}

void RunLoopThread::threadMain(const Message& setUp, std::promise<void>& started)
{
    // Linux allows 15 characters and a terminator; a longer name would be refused as a whole.
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    {
        std::lock_guard lock(m_mutex);
        m_threadId = std::this_thread::get_id();
    }
    try {
        if (setUp)
            setUp();
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
            m_threadId = {};
        }
        started.set_exception(std::current_exception());
        return;
    }
    started.set_value();

    std::unique_lock lock(m_mutex);
    while (!m_quitRequested) {
        std::shared_ptr<Message> timerCallback;
        TimerId timerId = 0;
        if (takeDueTimer(timerCallback, timerId)) {
            // Unlocked so that the callback may post, add or remove timers; the shared pointer
            // keeps it alive even if it removes its own timer.
            lock.unlock();
            try {
                (*timerCallback)();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s: a timer failed: %s\n", m_name.c_str(), error.what());
            }
            lock.lock();
            rescheduleAfterFiring(timerId);
            continue;
        }
        if (!m_queue.empty()) {
            Entry entry = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            run(entry);
            // The message (and what it holds) goes before the lock is taken again.
            entry = Entry {};
            lock.lock();
            continue;
        }
        const auto nextDue = std::min_element(
            m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
        // A steady clock deadline means nothing to a supplied time source, so the loop then sleeps
        // until it is notified.
        if (nextDue == m_timers.end() || m_timeSource)
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, nextDue->due);
    }
    // Swapped out so that the queued messages are destroyed after the unlock below, as their
    // destructors may call back into this object.
    std::deque<Entry> dropped;
    dropped.swap(m_queue);
    m_timers.clear();
    m_running = false;
    m_threadId = {};
    lock.unlock();
    // Dropping the entries breaks the promises their synchronous posters wait on.
}

// Picks the earliest due timer, the first added on a tie. It stays in the list while its callback
// runs; rescheduleAfterFiring then moves or erases it.
bool RunLoopThread::takeDueTimer(std::shared_ptr<Message>& callback, TimerId& id)
{
    if (m_timers.empty())
        return false;
    const TimePoint current = now();
    auto due = m_timers.end();
    for (auto timer = m_timers.begin(); timer != m_timers.end(); ++timer)
        if (timer->due <= current && (due == m_timers.end() || timer->due < due->due))
            due = timer;
    if (due == m_timers.end())
        return false;
    callback = due->callback;
    id = due->id;
    return true;
}

void RunLoopThread::rescheduleAfterFiring(TimerId id)
{
    // Looked up again by id, because the callback ran unlocked and may have changed the vector.
    auto timer = std::find_if(m_timers.begin(), m_timers.end(), [id](const Timer& t) { return t.id == id; });
    if (timer == m_timers.end())
        return;
    if (!timer->repeats) {
        m_timers.erase(timer);
        return;
    }
    // Measured after the callback, so that a slow firing is not followed by a burst.
    timer->due = nextFiring(timer->start, timer->interval, now());
}

void RunLoopThread::run(Entry& entry)
{
    try {
        if (entry.message)
            entry.message();
        if (entry.done)
            entry.done->set_value();
    } catch (const std::exception& error) {
        if (entry.done)
            entry.done->set_exception(std::current_exception());
        else
            std::fprintf(stderr, "run loop: a message failed: %s\n", error.what());
    } catch (...) {
        if (entry.done)
            entry.done->set_exception(std::current_exception());
    }
}

void RunLoopThread::quit()
{
    std::thread toJoin;
    {
        std::lock_guard lock(m_mutex);
        if (m_running)
            m_quitRequested = true;
        // Moving the thread out under the lock lets only one caller join it. The join itself comes
        // after the unlock, since the loop needs the mutex to finish.
        if (std::this_thread::get_id() != m_threadId && m_thread.joinable())
            toJoin = std::move(m_thread);
    }
    m_wake.notify_all();
    if (toJoin.joinable())
        toJoin.join();
}

bool RunLoopThread::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running && !m_quitRequested;
}

bool RunLoopThread::isLoopThread() const
{
    std::lock_guard lock(m_mutex);
    return m_running && std::this_thread::get_id() == m_threadId;
}

bool RunLoopThread::enqueue(Entry entry)
{
    {
        std::lock_guard lock(m_mutex);
        // Checked under the lock the loop holds for its last swap of the queue, so an accepted
        // entry is either run or dropped, never stranded.
        if (!m_running || m_quitRequested)
            return false;
        m_queue.push_back(std::move(entry));
    }
    m_wake.notify_all();
    return true;
}

bool RunLoopThread::post(Message message) { return enqueue({ std::move(message), nullptr }); }

bool RunLoopThread::postAndWait(Message message)
{
    // Queueing here would make the loop wait for itself.
    if (isLoopThread()) {
        if (message)
            message();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // The entry takes over the only reference to the promise; a copy kept here would stop it from
    // breaking when the entry is dropped, and get would never return.
    if (!enqueue({ std::move(message), std::move(done) }))
        return false;
    try {
        finished.get();
    } catch (const std::future_error&) {
        return false; // the loop ended before the message's turn
    }
    return true;
}

RunLoopThread::TimerId RunLoopThread::addTimer(std::chrono::nanoseconds interval, bool repeats, Message callback)
{
    TimerId id = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || m_quitRequested)
            return 0;
        // Ids begin at 1, which leaves 0 to mean that no timer was made.
        id = m_nextTimerId++;
        const TimePoint start = now();
        m_timers.push_back(
            { id, interval, repeats, start, start + interval, std::make_shared<Message>(std::move(callback)) });
    }
    m_wake.notify_all();
    return id;
}

void RunLoopThread::removeTimer(TimerId timer)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_timers, [timer](const Timer& t) { return t.id == timer; });
}

bool RunLoopThread::hasTimer(TimerId timer) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_timers.begin(), m_timers.end(), [timer](const Timer& t) { return t.id == timer; });
}

bool RunLoopThread::fireTimer(TimerId timer)
{
    std::shared_ptr<Message> callback;
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_timers.begin(), m_timers.end(), [timer](const Timer& t) { return t.id == timer; });
        if (found == m_timers.end())
            return false;
        // Sharing the callback means it still runs if the timer is removed before the posted
        // message has its turn.
        callback = found->callback;
    }
    return postAndWait([callback] { (*callback)(); });
}

std::size_t RunLoopThread::pendingMessageCount() const
{
    std::lock_guard lock(m_mutex);
    // A message being run has already left the queue and is not counted.
    return m_queue.size();
}

void RunLoopThread::clockAdvanced()
{
    {
        // Taking the lock orders the wake-up after a loop that is about to wait.
        std::lock_guard lock(m_mutex);
    }
    m_wake.notify_all();
}

} // namespace foundation
