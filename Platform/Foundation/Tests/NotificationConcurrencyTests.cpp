/*
 * Puts the notification classes under load from several threads at once. In the first test
 * observers run on the posting threads, so their counters are atomic. In the others the workers
 * only hand work over and the test's own thread delivers it inside runUntil, which lets the
 * callbacks update plain variables. Where the awaited condition depends on workers having
 * finished, each one raises a counter and then posts an empty task, so that the condition is
 * looked at again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/NotificationQueue.h"
#include "Foundation/PumpedMainThread.h"
#include "TestSupport/WaitUntil.h"

using namespace foundation;
using namespace std::chrono_literals;

namespace {

// Posters on several threads while other threads add observers and, right after
// removing them, free what their callbacks use.
TEST(NotificationConcurrency, PostingWhileObserversComeAndGo)
{
    NotificationCenter center;
    std::atomic<bool> stop { false };
    std::atomic<std::uint64_t> calls { 0 };
    int objects[2];

    // The order matters for joining: the three posters take indices 0 to 2 and the two threads
    // that add and remove observers take 3 and 4.
    std::vector<std::thread> threads;
    for (int p = 0; p < 3; ++p)
        threads.emplace_back([&, p] {
            while (!stop.load())
                center.post("Tick", &objects[p % 2], { { "poster", p } });
        });
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&, c] {
            for (int round = 0; round < 400; ++round) {
                auto state = std::make_unique<std::atomic<int>>(0);
                // Every third round, starting with round 0, listens to both objects, and the
                // others only to this thread's own.
                ObserverToken token = center.addObserver(
                    "Tick", round % 3 ? &objects[c] : nullptr, [&calls, counter = state.get()](const Notification&) {
                        counter->fetch_add(1);
                        calls.fetch_add(1);
                    });
                // An observer that removes itself from inside its call, once it holds its token.
                struct SelfRemoving {
                    // Stays false until the token has been assigned. A post from another thread
                    // can arrive before that, and the callback must not touch a token that is
                    // still being written.
                    std::atomic<bool> armed { false };
                    ObserverToken token; // goes first, while its calls may still read the flag
                };
                auto self = std::make_shared<SelfRemoving>();
                // The callback holds a plain pointer. A shared one would form a cycle in which the
                // callback keeps alive the token that keeps it registered.
                self->token = center.addObserver("Tick", nullptr, [self = self.get()](const Notification&) {
                    if (self->armed.load())
                        self->token.remove();
                });
                self->armed = true;
                std::this_thread::yield();
                // Has to wait for calls still running on the posting threads, because the counter
                // they use is freed on the next line.
                token.remove();
                state.reset(); // freed at once: no call may still be running
            }
        });
    // The observer threads are joined before the stop flag is set, so posting goes on through all
    // of their rounds.
    for (std::size_t i = 3; i < threads.size(); ++i)
        threads[i].join();
    stop = true;
    for (std::size_t i = 0; i < 3; ++i)
        threads[i].join();
    // The number of calls depends on scheduling, but without at least one the test would have
    // exercised nothing.
    EXPECT_GT(calls.load(), 0u);
}

// Several real-time producers and a control thread post to the distributed
// centre while the main thread delivers and its observers come and go.
TEST(NotificationConcurrency, DistributedPostsFromManyThreadsKeepEachPostersOrder)
{
    PumpedMainThread mainThread;
    DistributedNotificationCenter center(mainThread, 64);
    constexpr int kProducers = 3;
    constexpr std::int64_t kPostsEach = 3000;

    std::map<std::int64_t, std::int64_t> lastByProducer;
    std::uint64_t received = 0;
    bool inOrder = true;
    ObserverToken counting = center.addObserver("Overload", nullptr, [&](const Notification& n) {
        std::int64_t value = *n.userInfoValue<std::int64_t>(DistributedNotificationCenter::kValueKey);
        // Undoes the packing p * 3000 + i done by the producers: 6001 gives producer 2 and
        // sequence 1.
        std::int64_t producer = value / kPostsEach, sequence = value % kPostsEach;
        auto [last, added] = lastByProducer.emplace(producer, sequence);
        if (!added) {
            // The sequence must rise but may skip numbers, since posts can be dropped under load.
            inOrder = inOrder && last->second < sequence;
            last->second = sequence;
        }
        ++received;
    });

    std::atomic<int> finished { 0 };
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (std::int64_t i = 0; i < kPostsEach; ++i) {
                center.postFromRealtime("Overload", nullptr, p * kPostsEach + i);
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
            // Raised before the wake-up task is posted, so that the check which follows that task
            // already sees it.
            finished.fetch_add(1);
            mainThread.post([] {}); // wakes the main thread to look again
        });
    std::uint64_t controlReceived = 0;
    // These come through the ordinary post, and all 500 must arrive, whereas the real-time ones
    // may be dropped.
    ObserverToken control = center.addObserver("Moved", nullptr, [&](const Notification&) { ++controlReceived; });
    threads.emplace_back([&] {
        for (int i = 0; i < 500; ++i)
            center.post("Moved");
        finished.fetch_add(1);
        mainThread.post([] {});
    });

    std::unique_ptr<ObserverToken> churn;
    int churnCalls = 0;
    bool done = mainThread.runUntil(
        [&] {
            // Each look at the condition adds a catch-all observer or removes the one from the
            // time before, so observers change between deliveries on the main thread.
            churn = churn ? nullptr
                          : std::make_unique<ObserverToken>(
                              center.addObserver({}, nullptr, [&](const Notification&) { ++churnCalls; }));
            // Every real-time post must be accounted for: those received and those dropped add up
            // to 3 * 3000 = 9000.
            return finished.load() == kProducers + 1 && controlReceived == 500
                && received + center.droppedCount() == kProducers * kPostsEach;
        },
        testsupport::kPatience);
    // Joined even if the wait timed out, because destroying a thread that is still joinable ends
    // the process.
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(inOrder);
    EXPECT_GT(received, 0u);
}

// Threads enqueue bursts for their own object while the main thread delivers:
// whatever gets coalesced, the last delivery for each object is its newest.
TEST(NotificationConcurrency, CoalescedEnqueuesFromManyThreadsEndWithTheNewest)
{
    PumpedMainThread mainThread;
    NotificationCenter center;
    NotificationQueue queue(center, mainThread);
    constexpr int kThreads = 4, kEnqueues = 2000;
    int objects[kThreads];
    std::map<const void*, int> lastDelivered;
    int deliveries = 0;
    ObserverToken token = center.addObserver("Edited", nullptr, [&](const Notification& n) {
        // Later deliveries overwrite earlier ones, so what remains for each object is the value
        // delivered last.
        lastDelivered[n.object()] = *n.userInfoValue<int>("n");
        ++deliveries;
    });
    std::atomic<int> finished { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The two posting styles alternate, and the last value, 1999, is odd and so goes out
            // when idle. An earlier value delivered after it would show up as the wrong final one.
            for (int i = 0; i < kEnqueues; ++i)
                queue.enqueue(Notification("Edited", &objects[t], { { "n", i } }),
                    i % 2 ? NotificationQueue::PostingStyle::WhenIdle
                          : NotificationQueue::PostingStyle::AsSoonAsPossible);
            finished.fetch_add(1);
            mainThread.post([] {}); // wakes the main thread to look again
        });
    EXPECT_TRUE(mainThread.runUntil(
        [&] {
            // The values are compared only once all threads have finished and no work is waiting,
            // as an earlier match could still be overwritten.
            if (finished.load() < kThreads || mainThread.hasPendingWork())
                return false;
            for (const int& object : objects)
                if (lastDelivered[&object] != kEnqueues - 1)
                    return false;
            return true;
        },
        testsupport::kPatience));
    for (auto& t : threads)
        t.join();
    // Coalescing can only lower the number of deliveries, so 4 * 2000 = 8000 is the upper limit.
    EXPECT_LE(deliveries, kThreads * kEnqueues);
}

TEST(NotificationConcurrency, ApplicationEventsFromManyThreadsKeepEachPostersOrder)
{
    PumpedMainThread mainThread;
    ApplicationEventQueue queue(mainThread);
    constexpr int kThreads = 4, kEvents = 500;
    // Starts at -1 so that each thread's first event, numbered 0, passes the strict comparison.
    std::vector<std::intptr_t> last(kThreads, -1);
    int received = 0;
    bool inOrder = true;
    ObserverToken handler = queue.addHandler([&](const ApplicationEvent& event) {
        // The first data value is the posting thread's index and the second its running number,
        // which must rise for each thread on its own. Events of different threads may interleave
        // freely.
        inOrder = inOrder && last[event.data1()] < event.data2();
        last[event.data1()] = event.data2();
        ++received;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEvents; ++i)
                queue.postEvent(ApplicationEvent(1, t, i));
        });
    // No wake-up task is needed, since the events themselves bring work to the main thread. All 4
    // * 500 = 2000 must arrive, so none may be merged or dropped.
    EXPECT_TRUE(mainThread.runUntil([&] { return received == kThreads * kEvents; }, testsupport::kPatience));
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(inOrder);
}

} // namespace
