/*
 * Carries events from posting threads to the handlers through a locked deque and one dispatched
 * delivery pass. postEvent schedules a pass only when none is outstanding, and deliverPending
 * clears that flag under the same lock that finds the deque empty, so no post can slip in between
 * unnoticed. Handlers run with the lock released and may therefore post again.
 */
#include "Foundation/ApplicationEventQueue.h"

#include <utility>

#include "Foundation/MainThread.h"

namespace foundation {

namespace {
const char* const kEventNotification = "ApplicationEvent";
const char* const kEventKey = "event";
} // namespace

ApplicationEventQueue::ApplicationEventQueue(MainThreadDispatcher& dispatcher)
    : m_dispatcher(dispatcher)
    , m_self(std::make_shared<ApplicationEventQueue*>(this))
{
}

ApplicationEventQueue::~ApplicationEventQueue() = default;

ApplicationEventQueue& ApplicationEventQueue::applicationQueue()
{
    // Never deleted, so the queue stays usable while other statics are being destroyed.
    static ApplicationEventQueue* queue = new ApplicationEventQueue(MainThread::dispatcher());
    return *queue;
}

void ApplicationEventQueue::postEvent(const ApplicationEvent& event, bool atStart)
{
    {
        std::lock_guard lock(m_mutex);
        if (atStart)
            m_pending.push_front(event);
        else
            m_pending.push_back(event);
        if (std::exchange(m_deliveryScheduled, true))
            return;
    }
    scheduleDelivery();
}

void ApplicationEventQueue::scheduleDelivery()
{
    // The task holds only a weak pointer: once the queue is gone, lock() gives null and the task
    // does nothing.
    m_dispatcher.post([self = std::weak_ptr<ApplicationEventQueue*>(m_self)] {
        if (auto queue = self.lock())
            (*queue)->deliverPending();
    });
}

ObserverToken ApplicationEventQueue::addHandler(Handler handler)
{
    return m_handlers.addObserver(kEventNotification, nullptr, [handler = std::move(handler)](const Notification& n) {
        handler(*n.userInfoValue<ApplicationEvent>(kEventKey));
    });
}

void ApplicationEventQueue::deliverPending()
{
    // One at a time, so that an event a handler posts at the start comes next.
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (m_pending.empty()) {
            m_deliveryScheduled = false;
            return;
        }
        ApplicationEvent event = m_pending.front();
        m_pending.pop_front();
        lock.unlock();
        try {
            m_handlers.post(kEventNotification, nullptr, { { kEventKey, event } });
        } catch (...) {
            // A handler threw: the events still waiting get their own turn later.
            lock.lock();
            bool more = !m_pending.empty();
            // The flag must say whether a pass will follow. Left true without one, it would keep
            // every later post from scheduling delivery.
            m_deliveryScheduled = more;
            lock.unlock();
            if (more)
                scheduleDelivery();
            throw;
        }
    }
}

} // namespace foundation
