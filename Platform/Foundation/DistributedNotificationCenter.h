#pragma once
// Notifications meant for whoever listens in the process, always delivered on
// the main thread. Control threads post full notifications. Real-time threads
// post a static name, an object identity and an optional integer through a
// bounded lock-free queue: no allocation, no lock, no waiting; when the queue
// is full the post is dropped and counted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

#include "Foundation/BoundedQueue.h"
#include "Foundation/MainThreadDispatcher.h"
#include "Foundation/Notification.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ObserverToken.h"

namespace foundation {

class DistributedNotificationCenter {
public:
    // User-info key of the integer a real-time post carries.
    static constexpr const char* kValueKey = "value";
    static constexpr std::size_t kDefaultRealtimeCapacity = 1024;

    // The capacity is rounded up to a power of two.
    explicit DistributedNotificationCenter(
        MainThreadDispatcher& dispatcher, std::size_t realtimeCapacity = kDefaultRealtimeCapacity);
    ~DistributedNotificationCenter();
    DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
    DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

    // The process's centre, delivering on MainThread's dispatcher. Its first use
    // creates it (allocating): make that happen on a control thread, before any
    // real-time thread posts.
    static DistributedNotificationCenter& defaultCenter();

    // Observers are called on the main thread; the name and object match as in NotificationCenter.
    // The first one starts the thread that relays real-time posts: until then they reach no one.
    [[nodiscard]] ObserverToken addObserver(
        std::string name, NotificationObject object, NotificationCenter::Callback callback);

    // Control threads: delivered later, on the main thread.
    void post(Notification notification);
    void post(std::string name, NotificationObject object = {}, UserInfo userInfo = {});

    // Real-time threads. The name must outlive the delivery (a string constant);
    // the object is an identity only and is never dereferenced. Answers false
    // when the post was dropped; a post made before any observer was added is
    // accepted and goes no further.
    bool postFromRealtime(const char* name, const void* object = nullptr) noexcept;
    bool postFromRealtime(const char* name, const void* object, std::int64_t value) noexcept;

    // Real-time posts dropped because the queue was full.
    std::uint64_t droppedCount() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

private:
    struct RealtimePost {
        const char* name;
        const void* object;
        std::int64_t value;
        bool hasValue;
    };

    bool push(const RealtimePost& post) noexcept;
    void relayWakeUps();
    void scheduleDelivery();
    void deliverPending();

    MainThreadDispatcher& m_dispatcher;
    NotificationCenter m_observers;

    BoundedQueue<RealtimePost> m_realtimePosts;
    std::atomic<std::uint64_t> m_dropped { 0 };

    // A real-time thread only raises a semaphore; this thread turns that into
    // main-thread work, which may allocate and lock.
    std::atomic<bool> m_wakeUpPending { false };
    std::atomic<bool> m_stopping { false };
    std::counting_semaphore<> m_wakeUp { 0 };
    std::thread m_relay;
    std::once_flag m_relayStarted;
    std::atomic<bool> m_listened { false };

    std::mutex m_mutex;
    std::deque<Notification> m_posted;
    std::atomic<bool> m_deliveryScheduled { false };
    std::shared_ptr<DistributedNotificationCenter*> m_self;
};

} // namespace foundation
