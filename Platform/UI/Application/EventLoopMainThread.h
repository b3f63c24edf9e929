#pragma once
// The main-thread dispatcher of a running application: posted work runs on the Qt event loop
// of the thread that made the dispatcher, idle work once nothing else is waiting.
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Foundation/MainThreadDispatcher.h"

class QObject;

namespace ui {

class EventLoopMainThread final : public foundation::MainThreadDispatcher {
public:
    EventLoopMainThread();
    ~EventLoopMainThread() override;

    void post(Task task) override;
    void postWhenIdle(Task task) override;
    bool isMainThread() const override;

private:
    class Receiver;
    void runOneIdleTask();

    const std::thread::id m_mainThread;
    std::unique_ptr<Receiver> m_receiver;
    std::mutex m_mutex;
    std::deque<Task> m_idleTasks;
};

} // namespace ui
