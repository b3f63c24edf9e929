/*
 * Keeps deferred notifications in two queues, one per style, and posts them to the centre in
 * batches from dispatcher tasks. Enqueueing drops matches from both queues, appends, and schedules
 * a delivery only if that queue has none outstanding. The mutex guards the queues and their flags
 * but is released before the centre is called, so observers may use the queue themselves.
 */
#include "Foundation/NotificationQueue.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "Foundation/MainThread.h"

namespace foundation {

namespace {

// With both mask bits set, name and object must both agree; with CoalesceOnName alone,
// notifications of one name about different objects merge too.
bool coalesces(const Notification& a, const Notification& b, unsigned mask)
{
    if (mask == NotificationQueue::NoCoalescing)
        return false;
    if ((mask & NotificationQueue::CoalesceOnName) && a.name() != b.name())
        return false;
    if ((mask & NotificationQueue::CoalesceOnSender) && a.object() != b.object())
        return false;
    return true;
}

} // namespace

NotificationQueue::NotificationQueue(NotificationCenter& center, MainThreadDispatcher& dispatcher)
    : m_center(center)
    , m_dispatcher(dispatcher)
    , m_self(std::make_shared<NotificationQueue*>(this))
{
}

NotificationQueue::~NotificationQueue() = default;

NotificationQueue& NotificationQueue::defaultQueue()
{
    static NotificationQueue* queue
        = new NotificationQueue(NotificationCenter::defaultCenter(), MainThread::dispatcher());
    return *queue;
}

void NotificationQueue::enqueue(Notification notification, PostingStyle style, unsigned coalesceMask)
{
    bool mustSchedule = false;
    {
        std::lock_guard lock(m_mutex);
        removeMatching(notification, coalesceMask);
        if (style != PostingStyle::Now) {
            Pending& pending = pendingFor(style);
            pending.notifications.push_back(std::move(notification));
            // The flag stays set until deliver takes the batch, so three enqueues before a
            // delivery post one task.
            mustSchedule = !std::exchange(pending.scheduled, true);
        }
    }
    // For Now the notification was not moved from above, so it is still whole here.
    if (style == PostingStyle::Now)
        m_center.post(notification);
    else if (mustSchedule)
        schedule(style);
}

void NotificationQueue::dequeueNotificationsMatching(const Notification& notification, unsigned coalesceMask)
{
    std::lock_guard lock(m_mutex);
    removeMatching(notification, coalesceMask);
}

void NotificationQueue::removeMatching(const Notification& notification, unsigned coalesceMask)
{
    if (coalesceMask == NoCoalescing)
        return;
    for (Pending* pending : { &m_soon, &m_whenIdle })
        std::erase_if(pending->notifications,
            [&](const Notification& queued) { return coalesces(queued, notification, coalesceMask); });
}

void NotificationQueue::schedule(PostingStyle style)
{
    auto task = [self = std::weak_ptr<NotificationQueue*>(m_self), style] {
        if (auto queue = self.lock())
            (*queue)->deliver(style);
    };
    if (style == PostingStyle::WhenIdle)
        m_dispatcher.postWhenIdle(std::move(task));
    else
        m_dispatcher.post(std::move(task));
}

void NotificationQueue::deliver(PostingStyle style)
{
    std::deque<Notification> batch;
    {
        std::lock_guard lock(m_mutex);
        Pending& pending = pendingFor(style);
        batch.swap(pending.notifications);
        // Cleared under the same lock as the swap, so a later enqueue schedules a new task instead
        // of counting on this one.
        pending.scheduled = false;
    }
    // Notifications queued while these are posted wait for the next round.
    while (!batch.empty()) {
        try {
            m_center.post(batch.front());
        } catch (...) {
            // An observer threw: keep the rest, ahead of anything queued since.
            batch.pop_front();
            bool mustSchedule = false;
            if (!batch.empty()) {
                std::lock_guard lock(m_mutex);
                Pending& pending = pendingFor(style);
                // If A of a batch A, B, C throws, B and C go back in front of a D queued
                // meanwhile, and A is not posted again.
                pending.notifications.insert(pending.notifications.begin(), std::make_move_iterator(batch.begin()),
                    std::make_move_iterator(batch.end()));
                // An enqueue during the failed post may have scheduled a task already; that one
                // then delivers the rest as well.
                mustSchedule = !std::exchange(pending.scheduled, true);
            }
            if (mustSchedule)
                schedule(style);
            throw;
        }
        batch.pop_front();
    }
}

} // namespace foundation
