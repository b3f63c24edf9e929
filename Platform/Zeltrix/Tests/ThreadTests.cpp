#include "Zeltrix/CAutoMutex.h"
#include "Zeltrix/CException.h"
#include "Zeltrix/CMutex.h"
#include "Zeltrix/CPThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "TestSupport/AllocationCounter.h"
#include "TestSupport/WaitUntil.h"

using namespace zeltrix;

TEST(CMutex, NonBlockingLockAnswersFalseAtOnceWhileAnotherThreadHoldsIt)
{
    CMutexRef mutex(new CMutex);
    EXPECT_FALSE(mutex->isLocked());
    mutex->lockWithBlocking();
    EXPECT_TRUE(mutex->isLocked());

    bool taken = true;
    std::thread([&] { taken = mutex->lockWithoutBlocking(); }).join();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(mutex->unlock());
    EXPECT_FALSE(mutex->isLocked());

    std::thread([&] {
        taken = mutex->lockWithoutBlocking();
        EXPECT_TRUE(mutex->isLocked());
        mutex->unlock();
    }).join();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(mutex->isLocked());
}

TEST(CMutex, BlockingLockWaitsForTheHolder)
{
    CMutex mutex;
    std::atomic<bool> holderDone { false };
    mutex.lockWithBlocking();
    std::thread waiter([&] {
        CAutoMutex lock(mutex, CAutoMutex::kLockWithBlocking);
        EXPECT_TRUE(holderDone.load());
    });
    holderDone = true;
    mutex.unlock();
    waiter.join();
    EXPECT_FALSE(mutex.isLocked());
}

TEST(CMutex, ScopedLocksExcludeEachOther)
{
    CMutexRef mutex(new CMutex);
    long counter = 0; // plain on purpose: only the lock keeps it consistent
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CAutoMutex lock(mutex, CAutoMutex::kLockWithBlocking);
                ++counter;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8000);
}

TEST(CMutex, MisuseIsReportedNotHung)
{
    CMutexRef mutex(new CMutex);
    {
        CAutoMutex lock(mutex);
        EXPECT_TRUE(lock.ownsLock());
        // A second lock on the same thread would deadlock: it throws instead,
        // and a try answers false.
        EXPECT_THROW(mutex->lockWithBlocking(), CException);
        EXPECT_FALSE(mutex->lockWithoutBlocking());
        CAutoMutex attempt(mutex, CAutoMutex::kLockWithoutBlocking);
        EXPECT_FALSE(attempt.ownsLock());
        // Another thread cannot release it.
        bool released = true;
        std::thread([&] { released = mutex->unlock(); }).join();
        EXPECT_FALSE(released);
        EXPECT_TRUE(mutex->isLocked());
    }
    EXPECT_FALSE(mutex->isLocked());
    EXPECT_FALSE(mutex->unlock());
    EXPECT_THROW(CAutoMutex { CMutexRef() }, CNullPointerException);
    EXPECT_THROW((CAutoMutex { mutex, 7 }), CParamException);
    EXPECT_FALSE(mutex->isLocked());
}

TEST(CMutex, TryingAndReleasingOnTheRenderThreadAllocatesNothing)
{
    CMutex mutex;
    testsupport::resetRealtimeCounts();
    std::thread([&] {
        testsupport::RealtimeThreadScope realtime;
        for (int i = 0; i < 100; ++i) {
            if (mutex.lockWithoutBlocking())
                mutex.unlock();
            CAutoMutex lock(mutex, CAutoMutex::kLockWithoutBlocking);
        }
    }).join();
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
}

namespace {

// Steps of 10 ms a test waits for a thread to end.
constexpr int kPatienceSteps = int(testsupport::kPatience / std::chrono::milliseconds(10));

// Runs a function as its body, then waits until asked to exit.
class TestThread : public CPThread {
public:
    explicit TestThread(std::function<void(TestThread&)> body, std::atomic<int>* destroyed = nullptr)
        : m_body(std::move(body))
        , m_destroyed(destroyed)
    {
    }
    ~TestThread() override
    {
        if (m_destroyed) {
            ++*m_destroyed;
            m_destroyed->notify_all();
        }
    }

    std::atomic<bool> ran { false };

private:
    void run() override
    {
        ran = true;
        m_body(*this);
    }

    std::function<void(TestThread&)> m_body;
    std::atomic<int>* m_destroyed;
};

void waitForExit(TestThread& self)
{
    while (!self.shouldExit())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

TEST(CPThread, RunsTheBodyUntilAskedToExit)
{
    std::atomic<int> destroyed { 0 };
    CSharedObjectRef<TestThread> thread(new TestThread(waitForExit, &destroyed));
    EXPECT_TRUE(thread->sleepUntilThreadExits(false, 0)); // not started: nothing to wait for
    thread->runWithPriority(0.0, 0);
    EXPECT_THROW(thread->runWithPriority(0.0, 0), CParamException);
    EXPECT_FALSE(thread->sleepUntilThreadExits(false, 2)); // still waiting for exit
    EXPECT_TRUE(thread->isRunning());
    thread->exit();
    EXPECT_TRUE(thread->sleepUntilThreadExits(true, kPatienceSteps));
    EXPECT_TRUE(thread->ran);
    EXPECT_FALSE(thread->isRunning());
    thread = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(CPThread, RunningThreadOutlivesItsLastOutsideReference)
{
    std::atomic<int> destroyed { 0 };
    std::atomic<bool> release { false };
    CThreadRef thread(new TestThread([&](TestThread&) { release.wait(false); }, &destroyed));
    static_cast<CPThread*>(thread.getPtr())->runWithPriority(0.0, 0);
    thread = nullptr;
    EXPECT_EQ(destroyed, 0);
    release = true;
    release.notify_all();
    destroyed.wait(0); // the thread deletes its object as its body ends
    EXPECT_EQ(destroyed, 1);
}

// An owner that lets go as the thread ends, without waiting for it (a window closed just as its
// writer finishes), frees the object only once the thread is out of it. The owner here lets go
// once the thread has gone, told in a way that orders nothing: under the thread sanitizer, the
// thread's last touches of its object must come before the free by the object's own means.
TEST(CPThread, AnOwnerMayLetGoAsTheThreadEnds)
{
    struct ExitNote {
        std::atomic<bool>* exited;
        ~ExitNote() { exited->store(true, std::memory_order_relaxed); }
    };
    // Outside the test's stack, which the next test takes over without ordering anything either.
    static std::atomic<bool> exited;
    exited.store(false, std::memory_order_relaxed);
    std::atomic<int> destroyed { 0 };
    CThreadRef thread(new TestThread([](TestThread&) { thread_local ExitNote note { &exited }; }, &destroyed));
    static_cast<CPThread*>(thread.getPtr())->runWithPriority(0.0, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return exited.load(std::memory_order_relaxed); }));
    thread = nullptr;
    EXPECT_EQ(destroyed, 1) << "the owner's reference was the last";
}

TEST(CPThread, AbsurdPrioritiesAreNotFatal)
{
    struct Case {
        double realtimeShare;
        int importance;
    } cases[] = {
        { 0.0, 1 },
        { 0.0, 15 },
        { 0.0, -5 },
        { 0.5, 0 },
        { 1.0, 0 },
        { 1e9, INT_MAX },
        { -1e9, INT_MIN },
        { NAN, 99 },
        { INFINITY, 0 },
    };
    for (const auto& c : cases) {
        CSharedObjectRef<TestThread> thread(new TestThread([](TestThread&) {}));
        thread->runWithPriority(c.realtimeShare, c.importance);
        EXPECT_TRUE(thread->sleepUntilThreadExits(true, kPatienceSteps)) << c.realtimeShare << " " << c.importance;
        EXPECT_TRUE(thread->ran);
    }
}

namespace {

// Takes away every right to raise a priority, as on an ordinary desktop, then
// asks for a fixed and a raised priority; exits 0 when both threads ran.
[[noreturn]] void runWithoutPriorityRights()
{
    rlimit none { 0, 0 };
    setrlimit(RLIMIT_RTPRIO, &none);
    setrlimit(RLIMIT_NICE, &none);
    if (geteuid() == 0 && setuid(65534) != 0)
        std::_Exit(3);
    const std::pair<double, int> requests[] = { { 1.0, 0 }, { 0.0, 15 } };
    for (const auto& [share, importance] : requests) {
        CSharedObjectRef<TestThread> thread(new TestThread([](TestThread&) {}));
        thread->runWithPriority(share, importance);
        if (!thread->sleepUntilThreadExits(false, kPatienceSteps) || !thread->ran)
            std::_Exit(1);
    }
    std::_Exit(CPThread::priorityRefusals() == 2 ? 0 : 2);
}

} // namespace

TEST(CPThread, RefusedPriorityFallsBackAndIsReportedOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runWithoutPriorityRights(), ::testing::ExitedWithCode(0), "^zeltrix: the system refused [^\n]*\n$");
}

TEST(CPThread, ExceptionInTheBodyEndsOnlyTheThread)
{
    CSharedObjectRef<TestThread> thread(
        new TestThread([](TestThread&) { throw CParamException("body failed on purpose"); }));
    thread->runWithPriority(0.0, 0);
    EXPECT_TRUE(thread->sleepUntilThreadExits(true, kPatienceSteps));
    EXPECT_FALSE(thread->isRunning());
}
