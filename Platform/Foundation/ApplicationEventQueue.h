#pragma once
// The application's event queue for application-defined events: any thread
// posts, the main thread hands each event, in queue order, to the registered
// handlers (in the order they were added). An event nobody handles is dropped.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Foundation/ApplicationEvent.h"
#include "Foundation/MainThreadDispatcher.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ObserverToken.h"

namespace foundation {

class ApplicationEventQueue {
public:
    using Handler = std::function<void(const ApplicationEvent&)>;

    explicit ApplicationEventQueue(MainThreadDispatcher& dispatcher);
    ~ApplicationEventQueue();
    ApplicationEventQueue(const ApplicationEventQueue&) = delete;
    ApplicationEventQueue& operator=(const ApplicationEventQueue&) = delete;

    // The application's queue, on MainThread's dispatcher.
    static ApplicationEventQueue& applicationQueue();

    // Behind the events already waiting, or ahead of them when atStart is set.
    void postEvent(const ApplicationEvent& event, bool atStart = false);
    [[nodiscard]] ObserverToken addHandler(Handler handler);

private:
    void scheduleDelivery();
    void deliverPending();

    MainThreadDispatcher& m_dispatcher;
    // Handlers are observers of a private centre, which makes removal during delivery safe.
    NotificationCenter m_handlers;
    std::mutex m_mutex;
    std::deque<ApplicationEvent> m_pending;
    bool m_deliveryScheduled = false;
    std::shared_ptr<ApplicationEventQueue*> m_self;
};

} // namespace foundation
