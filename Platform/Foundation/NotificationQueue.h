#pragma once
// Holds notifications for the main thread to post to a centre later: as soon
// as possible (before the main thread next waits) or when it is idle, merging
// queued notifications of the same name and/or object into one. Enqueueing is
// allowed from any thread; queued notifications are posted on the main thread.
#include <deque>
#include <memory>
#include <mutex>

#include "Foundation/MainThreadDispatcher.h"
#include "Foundation/Notification.h"
#include "Foundation/NotificationCenter.h"

namespace foundation {

class NotificationQueue {
public:
    enum class PostingStyle { WhenIdle = 1, AsSoonAsPossible = 2, Now = 3 };
    enum Coalescing : unsigned { NoCoalescing = 0, CoalesceOnName = 1, CoalesceOnSender = 2 };

    NotificationQueue(NotificationCenter& center, MainThreadDispatcher& dispatcher);
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    // The main thread's queue, posting to the default centre.
    static NotificationQueue& defaultQueue();

    // Queued notifications matching this one under the mask are dropped first,
    // so the newest stands for them. "Now" then posts at once on the calling thread.
    void enqueue(
        Notification notification, PostingStyle style, unsigned coalesceMask = CoalesceOnName | CoalesceOnSender);
    // Drops queued notifications that match under the mask (no mask matches nothing).
    void dequeueNotificationsMatching(const Notification& notification, unsigned coalesceMask);

private:
    struct Pending {
        std::deque<Notification> notifications;
        bool scheduled = false;
    };

    Pending& pendingFor(PostingStyle style) { return style == PostingStyle::WhenIdle ? m_whenIdle : m_soon; }
    // Called with the mutex held.
    void removeMatching(const Notification& notification, unsigned coalesceMask);
    void schedule(PostingStyle style);
    void deliver(PostingStyle style);

    NotificationCenter& m_center;
    MainThreadDispatcher& m_dispatcher;
    std::mutex m_mutex;
    Pending m_soon;
    Pending m_whenIdle;
    // Scheduled deliveries check it, so a queue may go before its dispatcher.
    std::shared_ptr<NotificationQueue*> m_self;
};

} // namespace foundation
