#include "Foundation/DistributedNotificationCenter.h"

#include <iterator>
#include <optional>
#include <utility>

#include "Foundation/MainThread.h"

namespace foundation {

DistributedNotificationCenter::DistributedNotificationCenter(
    MainThreadDispatcher& dispatcher, std::size_t realtimeCapacity)
    : m_dispatcher(dispatcher)
    , m_realtimePosts(realtimeCapacity)
    , m_self(std::make_shared<DistributedNotificationCenter*>(this))
{
}

DistributedNotificationCenter::~DistributedNotificationCenter()
{
    m_stopping.store(true);
    m_wakeUp.release();
    if (m_relay.joinable())
        m_relay.join();
}

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter()
{
    // Never destroyed: real-time threads may still post while the process exits.
    static DistributedNotificationCenter* center = new DistributedNotificationCenter(MainThread::dispatcher());
    return *center;
}

ObserverToken DistributedNotificationCenter::addObserver(
    std::string name, NotificationObject object, NotificationCenter::Callback callback)
{
    ObserverToken token = m_observers.addObserver(std::move(name), std::move(object), std::move(callback));
    // A process that never listens (a program of one job) starts no thread for it.
    std::call_once(m_relayStarted, [this] {
        m_relay = std::thread([this] { relayWakeUps(); });
        m_listened.store(true, std::memory_order_release);
    });
    return token;
}

void DistributedNotificationCenter::post(Notification notification)
{
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(notification));
    }
    scheduleDelivery();
}

void DistributedNotificationCenter::post(std::string name, NotificationObject object, UserInfo userInfo)
{
    post(Notification(std::move(name), std::move(object), std::move(userInfo)));
}

bool DistributedNotificationCenter::postFromRealtime(const char* name, const void* object) noexcept
{
    if (!name)
        return false;
    if (!m_listened.load(std::memory_order_acquire))
        return true;
    if (!push({ name, object, 0, false }))
        return false;
    if (!m_wakeUpPending.exchange(true, std::memory_order_acq_rel))
        m_wakeUp.release();
    return true;
}

bool DistributedNotificationCenter::postFromRealtime(const char* name, const void* object, std::int64_t value) noexcept
{
    if (!name)
        return false;
    if (!m_listened.load(std::memory_order_acquire))
        return true;
    if (!push({ name, object, value, true }))
        return false;
    if (!m_wakeUpPending.exchange(true, std::memory_order_acq_rel))
        m_wakeUp.release();
    return true;
}

bool DistributedNotificationCenter::push(const RealtimePost& post) noexcept
{
    if (m_realtimePosts.push(post))
        return true;
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void DistributedNotificationCenter::relayWakeUps()
{
    for (;;) {
        m_wakeUp.acquire();
        if (m_stopping.load())
            return;
        // Reading the flag back pairs with the poster's exchange, so its post is visible to the delivery.
        m_wakeUpPending.exchange(false, std::memory_order_acq_rel);
        scheduleDelivery();
    }
}

void DistributedNotificationCenter::scheduleDelivery()
{
    if (m_deliveryScheduled.exchange(true, std::memory_order_acq_rel))
        return;
    m_dispatcher.post([self = std::weak_ptr<DistributedNotificationCenter*>(m_self)] {
        if (auto center = self.lock())
            (*center)->deliverPending();
    });
}

void DistributedNotificationCenter::deliverPending()
{
    m_deliveryScheduled.store(false, std::memory_order_release);
    std::deque<Notification> posted;
    {
        std::lock_guard lock(m_mutex);
        posted.swap(m_posted);
    }
    try {
        for (; !posted.empty(); posted.pop_front())
            m_observers.post(posted.front());

        // At most one queue's worth, so a poster that never stops cannot hold the main thread here.
        for (std::size_t count = 0; count < m_realtimePosts.capacity(); ++count) {
            std::optional<RealtimePost> post = m_realtimePosts.pop();
            if (!post)
                break;
            UserInfo userInfo;
            if (post->hasValue)
                userInfo.emplace(kValueKey, post->value);
            m_observers.post(Notification(post->name, post->object, std::move(userInfo)));
        }
    } catch (...) {
        // An observer threw: what was not yet delivered keeps its place and gets another turn.
        if (!posted.empty()) {
            posted.pop_front();
            std::lock_guard lock(m_mutex);
            m_posted.insert(
                m_posted.begin(), std::make_move_iterator(posted.begin()), std::make_move_iterator(posted.end()));
        }
        scheduleDelivery();
        throw;
    }
    // A post still being written, or more than one queue's worth, gets another turn.
    if (m_realtimePosts.hasPending())
        scheduleDelivery();
}

} // namespace foundation
