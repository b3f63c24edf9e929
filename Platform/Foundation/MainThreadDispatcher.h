#pragma once
// Hands work to the main thread. The application backs it with its event loop;
// headless programs and tests use PumpedMainThread.
#include <functional>

namespace foundation {

class MainThreadDispatcher {
public:
    using Task = std::function<void()>;

    virtual ~MainThreadDispatcher() = default;

    // Any thread: runs the task on the main thread after the tasks posted before it.
    virtual void post(Task task) = 0;
    // Any thread: runs the task once on the main thread when no posted task is waiting.
    virtual void postWhenIdle(Task task) = 0;
    virtual bool isMainThread() const = 0;
};

} // namespace foundation
