/*
 * Runs an action on the main thread at times kept by one shared timing thread. Each due time is
 * counted there and, unless a firing already waits, posted to the dispatcher; the posted task
 * checks validity again before it calls the action. The timing callback and the posted task hold
 * the shared state rather than the timer, so they may outlast it.
 */
#include "Foundation/MainThreadTimer.h"

#include <mutex>
#include <utility>

#include "Foundation/MainThread.h"
#include "Foundation/RunLoopThread.h"
#include "Foundation/ThreadKind.h"

namespace foundation {

struct MainThreadTimer::State {
    Action action;
    MainThreadDispatcher* dispatcher;
    bool repeats;
    std::atomic<bool> valid { true };
    std::atomic<bool> firingWaits { false };
    std::atomic<std::uint64_t> dueCount { 0 };
    // Held while the timing thread posts a firing, so that once invalidate returns no
    // post can still reach a dispatcher its owner is about to destroy.
    std::mutex posting;
};

namespace {

RunLoopThread& timingThread()
{
    // Never destroyed: timers may be invalidated while the process exits.
    static RunLoopThread* thread = [] {
        auto* made = new RunLoopThread("main timers");
        made->start();
        return made;
    }();
    return *thread;
}

} // namespace

MainThreadTimer::MainThreadTimer(std::chrono::nanoseconds interval, bool repeats, Action action)
    : MainThreadTimer(interval, repeats, std::move(action), MainThread::dispatcher())
{
}

MainThreadTimer::MainThreadTimer(
    std::chrono::nanoseconds interval, bool repeats, Action action, MainThreadDispatcher& dispatcher)
    : m_interval(interval)
    , m_state(std::make_shared<State>())
{
    // The state is filled before addTimer, since the timing thread may read it as soon as the
    // timer is registered.
    m_state->action = std::move(action);
    m_state->dispatcher = &dispatcher;
    m_state->repeats = repeats;
    m_timerId = timingThread().addTimer(interval, repeats, [state = m_state] {
        state->dueCount.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(state->posting);
        // The exchange claims the one waiting slot: three due times during one long main-thread
        // task raise dueCount by 3 but post one firing.
        if (!state->valid.load() || state->firingWaits.exchange(true))
            return;
        state->dispatcher->post([state] {
            // Cleared before the action runs, so a due time during a slow action can still queue
            // the next firing.
            state->firingWaits.store(false);
            if (!state->valid.load())
                return;
            if (!state->repeats)
                state->valid.store(false);
            state->action();
        });
    });
}

MainThreadTimer::~MainThreadTimer() { invalidate(); }

void MainThreadTimer::invalidate()
{
    MAIN_THREAD;
    {
        std::lock_guard lock(m_state->posting);
        m_state->valid.store(false);
    }
    if (m_timerId != 0)
        timingThread().removeTimer(std::exchange(m_timerId, 0));
}

bool MainThreadTimer::isValid() const { return m_state->valid.load(); }

void MainThreadTimer::fire()
{
    MAIN_THREAD;
    if (!m_state->valid.load())
        return;
    // A one-shot is invalidated before its action, so a firing already posted finds it invalid and
    // does not run it again.
    if (!m_state->repeats)
        invalidate();
    m_state->action();
}

std::uint64_t MainThreadTimer::dueCount() const { return m_state->dueCount.load(std::memory_order_relaxed); }

} // namespace foundation
