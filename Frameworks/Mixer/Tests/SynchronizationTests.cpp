#include "Mixer/Model/Synchronizable.h"
#include "Mixer/Model/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "TestSupport/ThreadWaits.h"
#include "TestSupport/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;

bool OtherThreadCanLock(Synchronizable& lock)
{
    std::atomic<bool> locked { false };
    std::thread other([&] {
        lock.Lock();
        locked.store(true);
        lock.Unlock();
    });
    other.join();
    return locked.load();
}

// Another thread asks for the lock: it must come to sleep in Lock without it, and get it once release ran.
void ExpectOtherThreadWaitsUntil(Synchronizable& lock, const std::function<void()>& release, const char* what)
{
    std::atomic<bool> locked { false };
    std::atomic<pid_t> asking { 0 };
    std::thread other([&] {
        asking.store(testsupport::currentThreadId());
        lock.Lock();
        locked.store(true);
        lock.Unlock();
    });
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return locked.load() || (asking.load() != 0 && testsupport::isAsleep(asking.load()));
    })) << what;
    EXPECT_FALSE(locked.load()) << what;
    release();
    other.join();
    EXPECT_TRUE(locked.load());
}

TEST(SynchronizableTest, NestedLockingIsReleasedByTheMatchingUnlocks)
{
    Synchronizable lock;
    lock.Lock();
    lock.Lock();
    lock.Lock();
    lock.Unlock();
    lock.Unlock();
    ExpectOtherThreadWaitsUntil(
        lock, [&] { lock.Unlock(); }, "still held once");
}

TEST(SynchronizableTest, TimedWaitsAnswerFalseWhenTheLimitPasses)
{
    Synchronizable lock;
    lock.Lock();
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(lock.Wait(std::int64_t(-1)));
    EXPECT_FALSE(lock.WaitUntil(Synchronizable::UpTimeNanoseconds() - 1));
    EXPECT_FALSE(lock.WaitUntil(0));
    // Generous, so a busy machine cannot fail it: a wait these calls made by mistake would be far longer.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "none of these waits";

    start = Clock::now();
    EXPECT_FALSE(lock.Wait(std::int64_t(30'000'000)));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    start = Clock::now();
    EXPECT_FALSE(lock.WaitUntil(Synchronizable::UpTimeNanoseconds() + 30'000'000));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(29));
    lock.Unlock();
    EXPECT_TRUE(OtherThreadCanLock(lock));
}

TEST(SynchronizableTest, AWokenWaiterOwnsTheLockAgainAtItsOldDepth)
{
    Synchronizable lock;
    std::atomic<bool> waiting { false };
    bool notified = false;
    std::promise<void> waiterUnlockedOnce;
    std::promise<void> finish;
    std::thread waiter([&] {
        lock.Lock();
        lock.Lock();
        waiting.store(true);
        notified = lock.Wait(std::chrono::nanoseconds(testsupport::kPatience).count());
        lock.Unlock();
        waiterUnlockedOnce.set_value();
        finish.get_future().wait();
        lock.Unlock();
    });
    while (!waiting.load())
        std::this_thread::yield();
    lock.Lock(); // free only while the waiter waits
    lock.Notify();
    lock.Unlock();

    waiterUnlockedOnce.get_future().wait();
    ExpectOtherThreadWaitsUntil(
        lock,
        [&] {
            finish.set_value();
            waiter.join();
        },
        "the waiter still holds one level");
    EXPECT_TRUE(notified);
}

// Tells the test it ran through a promise it shares with the test, so the detached thread may still
// be returning from Run when the test has moved on and destroyed the runnable.
class Signal : public Runnable {
public:
    void Run() override
    {
        const std::shared_ptr<std::promise<void>> ran = m_ran;
        ran->set_value();
    }
    std::future<void> Ran() { return m_ran->get_future(); }

private:
    std::shared_ptr<std::promise<void>> m_ran = std::make_shared<std::promise<void>>();
};

TEST(ThreadTest, StartsTheRunnableUnderEveryPolicy)
{
    // Fixed priorities usually need a privilege; the thread then runs at its default.
    const std::int32_t policies[] = { Thread::kTimeSharing, Thread::kFixedPriorityFIFO, 7 };
    for (std::int32_t policy : policies) {
        Signal signal;
        Thread thread(&signal, 10, policy);
        ASSERT_TRUE(thread.Start()) << "policy " << policy;
        EXPECT_EQ(signal.Ran().wait_for(testsupport::kPatience), std::future_status::ready) << "policy " << policy;
    }
}

} // namespace
