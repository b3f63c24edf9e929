/*
 * Checks how work is handed to the main thread: any thread may post to a PumpedMainThread, and the
 * tasks wait until its own thread calls pump or runUntil. The MainThread functions pass work on to
 * a built-in dispatcher of that kind or to one installed in its place. That choice is shared by
 * the whole process, so the last test has to undo its installation before it ends.
 */
#include "Foundation/MainThread.h"
#include "Foundation/PumpedMainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Exception.h"
#include "TestSupport/ThreadWaits.h"
#include "TestSupport/WaitUntil.h"

using namespace foundation;
using namespace std::chrono_literals;

namespace {

TEST(PumpedMainThread, RunsPostedTasksInOrderAndIdleTasksOnlyWhenNothingElseWaits)
{
    PumpedMainThread mainThread;
    std::vector<std::string> order;
    mainThread.postWhenIdle([&] { order.push_back("idle 1"); });
    mainThread.post([&] {
        order.push_back("task 1");
        mainThread.post([&] { order.push_back("task 3, posted by task 1"); });
    });
    mainThread.post([&] { order.push_back("task 2"); });
    mainThread.postWhenIdle([&] {
        order.push_back("idle 2");
        mainThread.post([&] { order.push_back("task 4, posted when idle"); });
        mainThread.postWhenIdle([&] { order.push_back("idle 3"); });
    });
    mainThread.postWhenIdle([&] { order.push_back("idle 4"); });

    // Posting from the main thread itself still only queues the task.
    EXPECT_TRUE(order.empty());
    // The count covers four tasks and four idle tasks, including those added while the pump runs.
    // Idle 2 posts task 4 and idle 3: task 4 overtakes the waiting idle 4, since ordinary tasks go
    // first, while idle 3 queues up behind idle 4.
    EXPECT_EQ(mainThread.pump(), 8u);
    EXPECT_EQ(order,
        (std::vector<std::string> { "task 1", "task 2", "task 3, posted by task 1", "idle 1", "idle 2",
            "task 4, posted when idle", "idle 4", "idle 3" }));
    EXPECT_FALSE(mainThread.hasPendingWork());
    EXPECT_EQ(mainThread.pump(), 0u);
}

TEST(PumpedMainThread, ThrowingTaskLeavesTheRestQueued)
{
    PumpedMainThread mainThread;
    int ran = 0;
    mainThread.post([] { throw std::runtime_error("task failed"); });
    mainThread.post([&] { ++ran; });
    EXPECT_THROW(mainThread.pump(), std::runtime_error);
    EXPECT_EQ(ran, 0);
    // The task that threw has left the queue, so this second pump runs just the one that was
    // behind it.
    EXPECT_EQ(mainThread.pump(), 1u);
    EXPECT_EQ(ran, 1);
}

TEST(PumpedMainThread, RunUntilWaitsForWorkFromOtherThreads)
{
    PumpedMainThread mainThread;
    std::atomic<bool> ranOnMain { false };
    // The work comes once the main thread waits for it.
    const pid_t waiting = testsupport::currentThreadId();
    // The worker posts only after the main thread has fallen asleep inside runUntil, so the post
    // has to wake it. The thread id is taken beforehand because asking inside the worker would
    // give the worker's own.
    std::thread worker([&] {
        EXPECT_FALSE(mainThread.isMainThread());
        EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::isAsleep(waiting); }));
        mainThread.post([&] { ranOnMain = mainThread.isMainThread(); });
    });
    EXPECT_TRUE(mainThread.runUntil([&] { return ranOnMain.load(); }, testsupport::kPatience));
    worker.join();

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mainThread.runUntil([] { return false; }, 30ms));
    // Only the lower bound is checked, as a loaded machine may return much later than 30 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// A task that posts another as it runs, and an idle task that does, keep work waiting forever: the
// caller still gets back once its time is up, each call having run some of it.
TEST(PumpedMainThread, RunUntilReturnsAtItsTimeoutThoughWorkKeepsComing)
{
    PumpedMainThread mainThread;
    int ran = 0;
    // The function is captured by reference so that it can post itself. Capturing by value would
    // copy it before it was initialised.
    std::function<void()> again = [&] {
        ++ran;
        mainThread.post(again);
    };
    std::function<void()> idleAgain = [&] { mainThread.postWhenIdle(idleAgain); };
    mainThread.post(again);
    mainThread.postWhenIdle(idleAgain);
    for (int call = 1; call <= 3; ++call) {
        EXPECT_FALSE(mainThread.runUntil([] { return false; }, 20ms));
        // The count must reach 1, 2 and 3 in turn at the latest, so a runUntil that timed out
        // without running anything would be caught.
        EXPECT_GE(ran, call);
    }
    // The tasks left over from the calls above are still queued and carry on here. The call ends
    // as soon as the condition holds, although the queue never empties.
    EXPECT_TRUE(mainThread.runUntil([&] { return ran > 1000; }, testsupport::kPatience));
}

TEST(PumpedMainThread, RefusesToPumpOffTheMainThread)
{
    PumpedMainThread mainThread;
    std::thread other([&] {
        try {
            mainThread.pump();
            ADD_FAILURE() << "pump ran off the main thread";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), kInternalInconsistencyException);
        }
        // The thread is checked even though the condition already holds and there is no time to
        // wait.
        EXPECT_THROW(mainThread.runUntil([] { return true; }, 0ms), Exception);
    });
    other.join();
}

TEST(MainThread, BuiltInDispatcherServesTheInitialThreadUntilAnotherIsInstalled)
{
    // GoogleTest runs tests on the process's initial thread.
    EXPECT_TRUE(MainThread::isMainThread());
    bool onOtherThread = true;
    std::thread([&] { onOtherThread = MainThread::isMainThread(); }).join();
    EXPECT_FALSE(onOtherThread);

    int builtInRan = 0;
    MainThread::post([&] { ++builtInRan; });
    // A count of 1 also shows that nothing was left over in the shared built-in dispatcher.
    EXPECT_EQ(MainThread::pumped().pump(), 1u);
    EXPECT_EQ(builtInRan, 1);

    std::thread::id otherId;
    // A short-lived thread lends its id to the replacement, so that the thread running this test
    // does not count as the main one.
    std::thread([&] { otherId = std::this_thread::get_id(); }).join();
    PumpedMainThread replacement(otherId);
    // The return value is the dispatcher installed before, and null stands for the built-in one.
    EXPECT_EQ(MainThread::install(&replacement), nullptr);
    // Declared after the replacement, so it is destroyed first and the replacement is uninstalled
    // while it still exists.
    struct Uninstall {
        ~Uninstall() { MainThread::install(nullptr); }
    } uninstall; // a failed expectation below must not leave it installed
    EXPECT_FALSE(MainThread::isMainThread());
    MainThread::post([] {});
    EXPECT_TRUE(replacement.hasPendingWork());
    EXPECT_FALSE(MainThread::pumped().hasPendingWork());
    // The call still removes the replacement and returns it. The next line gets null, which shows
    // that the built-in dispatcher was back in place.
    EXPECT_EQ(MainThread::install(&MainThread::dispatcher()), &replacement); // the forwarder cannot be installed
    EXPECT_EQ(MainThread::install(nullptr), nullptr);
    EXPECT_TRUE(MainThread::isMainThread());
}

} // namespace
