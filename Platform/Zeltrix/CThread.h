#pragma once
// A thread object: subclasses supply the body (run), which polls
// shouldExit() and returns when asked to. While the body runs the thread
// holds a reference to its object, so dropping the last outside reference
// never frees a running thread; that reference is gone by the time the
// thread counts as ended. An owner may let go at any moment, the thread's
// last step included: the owner that waited for the end frees the object
// itself, and one that did not (or gave up waiting) hands the thread off to
// free it as it ends. Make threads on the heap.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace zeltrix {

class CThread : public CSharedObject {
public:
    CThread() = default;
    ~CThread() override;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Asks the body to end; it does not wait.
    void exit() noexcept;
    bool shouldExit() const noexcept { return m_exitRequested.load(std::memory_order_acquire); }
    bool isRunning() const;

    // Waits up to count steps of 10 ms for the body to return; answers
    // whether it has (a thread never started counts as ended). Once it
    // answers true the thread holds no reference to its object any more. With
    // reportIfStillRunning, a thread still running afterwards is reported.
    bool sleepUntilThreadExits(bool reportIfStillRunning, int count);

protected:
    virtual void run() = 0;

    // For the starting subclass: claims the thread for a start and takes the
    // running thread's reference (false when it was started before); gives
    // both back when no thread could be made; runs the body on the new
    // thread, then marks it ended and drops that reference in one step (the
    // object may be gone when runBody returns).
    bool markStarting();
    void abandonStart() noexcept;
    void runBody() noexcept;

private:
    enum class State { NotStarted, Running, Ended };

    mutable std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    State m_state = State::NotStarted;
    std::atomic<bool> m_exitRequested { false };
};

using CThreadRef = CSharedObjectRef<CThread>;

} // namespace zeltrix
