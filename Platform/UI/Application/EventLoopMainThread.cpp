/*
 * Turns tasks from any thread into Qt events for a receiver object living on the thread that built
 * the dispatcher. A posted task travels inside its event, while an idle task waits in a
 * mutex-guarded queue and its event is only a signal to take one from the front. Each idle task
 * gets one event, so the event loop can handle other events between two idle tasks.
 */
#include "UI/Application/EventLoopMainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace ui {

namespace {

// Carries one task across threads; delivered in the order posted.
class TaskEvent final : public QEvent {
public:
    // The type number is registered once, on first use; initialisation of a function's static is
    // thread-safe, which matters because post() may be the first caller from another thread.
    static QEvent::Type eventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    explicit TaskEvent(foundation::MainThreadDispatcher::Task task)
        : QEvent(eventType())
        , task(std::move(task))
    {
    }
    foundation::MainThreadDispatcher::Task task;
};

// Asks for one idle task; posted at low priority, so posted tasks go first.
class IdleEvent final : public QEvent {
public:
    static QEvent::Type eventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    IdleEvent()
        : QEvent(eventType())
    {
    }
};

} // namespace

class EventLoopMainThread::Receiver final : public QObject {
public:
    explicit Receiver(EventLoopMainThread& owner)
        : m_owner(owner)
    {
    }

    bool event(QEvent* event) override
    {
        if (event->type() == TaskEvent::eventType()) {
            // Taken out of the event, which Qt owns and deletes after delivery. An empty task is
            // skipped but its event still counts as handled.
            auto task = std::move(static_cast<TaskEvent*>(event)->task);
            if (task)
                task();
            return true;
        }
        if (event->type() == IdleEvent::eventType()) {
            m_owner.runOneIdleTask();
            return true;
        }
        return QObject::event(event);
    }

private:
    EventLoopMainThread& m_owner;
};

// Construct it on the main thread: this thread's id answers isMainThread(), and the receiver's
// events are delivered here.
EventLoopMainThread::EventLoopMainThread()
    : m_mainThread(std::this_thread::get_id())
    , m_receiver(std::make_unique<Receiver>(*this))
{
}

// Tasks still waiting are dropped without being run.
EventLoopMainThread::~EventLoopMainThread() { QCoreApplication::removePostedEvents(m_receiver.get()); }

void EventLoopMainThread::post(Task task)
{
    QCoreApplication::postEvent(m_receiver.get(), new TaskEvent(std::move(task)), Qt::NormalEventPriority);
}

void EventLoopMainThread::postWhenIdle(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_idleTasks.push_back(std::move(task));
    }
    // Sent after the task is queued, so the event finds it there. With both waiting,
    // postWhenIdle(A) followed by post(B) runs B first, because Qt delivers higher priorities
    // earlier.
    QCoreApplication::postEvent(m_receiver.get(), new IdleEvent, Qt::LowEventPriority);
}

bool EventLoopMainThread::isMainThread() const { return std::this_thread::get_id() == m_mainThread; }

void EventLoopMainThread::runOneIdleTask()
{
    Task task;
    {
        std::lock_guard lock(m_mutex);
        if (m_idleTasks.empty())
            return;
        task = std::move(m_idleTasks.front());
        m_idleTasks.pop_front();
    }
    // Runs outside the lock, so the task may call postWhenIdle() itself without deadlocking on the
    // mutex.
    if (task)
        task();
}

} // namespace ui
