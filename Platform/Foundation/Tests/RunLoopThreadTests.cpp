/*
 * Exercises a thread that runs posted messages and timers, from the test's own thread and from
 * helper threads. The handlers write plain local variables of the test without a lock; a
 * synchronous post or a future puts those writes before the test's reads. Timer schedules are
 * checked on a clock moved by hand, so exact milliseconds can be asserted without sleeping, and
 * the last test uses the loop's own clock instead. A loop has to be started before it takes
 * messages or timers, and can be started again after it quit.
 */
#include "Foundation/RunLoopThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestSupport/WaitUntil.h"

using namespace foundation;
using namespace std::chrono_literals;

namespace {

// A clock the test moves by hand.
struct HandClock {
    // Atomic because the test's thread stores it while timer handlers read it on the loop's
    // thread.
    std::atomic<RunLoopThread::TimePoint::rep> ticks { 0 };
    // The returned function keeps a pointer to this clock, so the clock must outlive the loop; the
    // tests declare it first for that reason.
    RunLoopThread::TimeSource source()
    {
        return [this] { return RunLoopThread::TimePoint(RunLoopThread::Clock::duration(ticks.load())); };
    }
    void set(std::chrono::milliseconds at, RunLoopThread& loop)
    {
        // Stored before the loop is told, so the loop finds the new time when it looks at its
        // timers.
        ticks.store(std::chrono::duration_cast<RunLoopThread::Clock::duration>(at).count());
        loop.clockAdvanced();
        // Due timers fire before waiting messages, so this returns after them.
        loop.postAndWait({});
    }
};

TEST(RunLoopThread, DeliversMessagesOfEachPosterInOrderOnItsOwnThread)
{
    RunLoopThread loop("test loop");
    std::thread::id setUpThread;
    // The set-up function runs on the loop's thread, so the id it stores is the one the handlers
    // compare with.
    ASSERT_TRUE(loop.start([&] { setUpThread = std::this_thread::get_id(); }));
    EXPECT_FALSE(loop.start());

    // One list for each poster, as order is checked within one poster's messages and not between
    // posters. The handlers all run on the loop's thread, so the lists need no lock.
    std::vector<int> received[3];
    std::vector<std::thread> posters;
    for (int poster = 0; poster < 3; ++poster)
        posters.emplace_back([&, poster] {
            for (int i = 0; i < 500; ++i)
                ASSERT_TRUE(loop.post([&, poster, i] {
                    EXPECT_TRUE(loop.isLoopThread());
                    EXPECT_EQ(std::this_thread::get_id(), setUpThread);
                    received[poster].push_back(i);
                }));
        });
    for (auto& poster : posters)
        poster.join();
    // The posters are joined, so all 1500 messages are queued ahead of this empty one. When it
    // returns they have run, and the lists can be read here.
    ASSERT_TRUE(loop.postAndWait({}));
    for (auto& list : received) {
        ASSERT_EQ(list.size(), 500u);
        for (int i = 0; i < 500; ++i)
            EXPECT_EQ(list[std::size_t(i)], i);
    }
    EXPECT_FALSE(loop.isLoopThread());
    loop.quit();
}

TEST(RunLoopThread, SynchronousPostWaitsForItsHandlerRunsInlineOnTheLoopAndPassesOnWhatItThrows)
{
    RunLoopThread loop("test loop");
    ASSERT_TRUE(loop.start());
    int value = 0;
    EXPECT_TRUE(loop.postAndWait([&] { value = 1; }));
    EXPECT_EQ(value, 1);

    // A handler that waits for its own loop would deadlock if it were queued.
    EXPECT_TRUE(loop.postAndWait([&] { EXPECT_TRUE(loop.postAndWait([&] { value = 2; })); }));
    EXPECT_EQ(value, 2);

    EXPECT_THROW(loop.postAndWait([] { throw std::runtime_error("handler failed"); }), std::runtime_error);
    // A failing asynchronous message does not end the loop.
    EXPECT_TRUE(loop.post([] { throw std::runtime_error("handler failed"); }));
    // Runs only if the loop outlived both exceptions above.
    EXPECT_TRUE(loop.postAndWait([&] { value = 3; }));
    EXPECT_EQ(value, 3);
}

TEST(RunLoopThread, PostsFailAtOnceWhenTheLoopDoesNotRun)
{
    RunLoopThread loop("test loop");
    bool ran = false;
    EXPECT_FALSE(loop.post([&] { ran = true; }));
    EXPECT_FALSE(loop.postAndWait([&] { ran = true; }));
    // 0 is the id that stands for no timer.
    EXPECT_EQ(loop.addTimer(1ms, true, [] {}), 0u);

    ASSERT_TRUE(loop.start());
    loop.quit();
    EXPECT_FALSE(loop.isRunning());
    // A stopped loop refuses at once; waiting for a handler that cannot run would block forever.
    EXPECT_FALSE(loop.postAndWait([&] { ran = true; }));
    EXPECT_FALSE(ran);

    // It can run again.
    ASSERT_TRUE(loop.start());
    EXPECT_TRUE(loop.postAndWait([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(RunLoopThread, QuittingReleasesSynchronousPostersStillWaiting)
{
    RunLoopThread loop("test loop");
    ASSERT_TRUE(loop.start());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(loop.post([&, released] {
        // Holds the loop inside this message, so that a message posted meanwhile stays in the
        // queue.
        released.wait();
        loop.quit(); // from its own thread: ends after this message
    }));

    bool queuedMessageRan = false;
    // The synchronous post blocks its caller, so it needs a thread of its own while this one
    // releases the loop.
    std::future<bool> waiter
        = std::async(std::launch::async, [&] { return loop.postAndWait([&] { queuedMessageRan = true; }); });
    while (loop.pendingMessageCount() == 0)
        std::this_thread::yield();
    release.set_value();
    // The quit lets the running message finish and drops the queued one, whose poster gets false
    // instead of waiting on.
    EXPECT_FALSE(waiter.get());
    EXPECT_FALSE(queuedMessageRan);
    loop.quit();
    EXPECT_FALSE(loop.isRunning());
}

TEST(RunLoopThread, SetUpFailureIsThrownByStartAndLeavesNoLoop)
{
    RunLoopThread loop("test loop");
    // The exception is thrown on the loop's thread but reaches the caller of start.
    EXPECT_THROW(loop.start([] { throw std::runtime_error("no set-up"); }), std::runtime_error);
    EXPECT_FALSE(loop.isRunning());
    EXPECT_FALSE(loop.post([] {}));
}

TEST(RunLoopThread, RepeatingTimerSkipsMissedFiringsInsteadOfBunchingUp)
{
    HandClock clock;
    RunLoopThread loop("test loop", clock.source());
    ASSERT_TRUE(loop.start());
    std::vector<long> firedAt;
    // Reads the ticks as nanoseconds, which holds as long as Clock::duration counts nanoseconds:
    // 50 ms is stored as 50,000,000 and comes back as 50.
    const auto now = [&] {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(clock.ticks.load()))
                        .count());
    };
    // Added while the clock stands at 0, so the grid is 50, 100, 150 and so on.
    const auto timer = loop.addTimer(50ms, true, [&] { firedAt.push_back(now()); });
    ASSERT_NE(timer, 0u);

    clock.set(49ms, loop);
    EXPECT_TRUE(firedAt.empty());
    clock.set(50ms, loop);
    EXPECT_EQ(firedAt, (std::vector<long> { 50 }));
    // Three periods late: one firing, and the schedule keeps its grid.
    clock.set(220ms, loop);
    // The firings of 100, 150 and 200 were passed over and make one at 220. The next is due at
    // 250, not at 270.
    EXPECT_EQ(firedAt, (std::vector<long> { 50, 220 }));
    clock.set(249ms, loop);
    EXPECT_EQ(firedAt.size(), 2u);
    clock.set(250ms, loop);
    EXPECT_EQ(firedAt, (std::vector<long> { 50, 220, 250 }));

    // Firing by hand leaves the schedule alone.
    EXPECT_TRUE(loop.fireTimer(timer));
    // The handler has run by the time fireTimer returns, so there is a fourth entry with the clock
    // still at 250.
    EXPECT_EQ(firedAt.size(), 4u);
    clock.set(299ms, loop);
    EXPECT_EQ(firedAt.size(), 4u);
    clock.set(300ms, loop);
    EXPECT_EQ(firedAt.size(), 5u);

    loop.removeTimer(timer);
    EXPECT_FALSE(loop.hasTimer(timer));
    EXPECT_FALSE(loop.fireTimer(timer));
    clock.set(1000ms, loop);
    EXPECT_EQ(firedAt.size(), 5u);
    loop.quit();
}

TEST(RunLoopThread, OneShotTimersFireOnceAndATimerMayRemoveItself)
{
    HandClock clock;
    RunLoopThread loop("test loop", clock.source());
    ASSERT_TRUE(loop.start());
    int once = 0, self = 0;
    const auto oneShot = loop.addTimer(10ms, false, [&] { ++once; });
    // Declared ahead and captured by reference, because the id is known only when addTimer
    // returns. The clock stands at 0 until the id is stored, so the handler cannot run before
    // that.
    RunLoopThread::TimerId selfRemoving = 0;
    selfRemoving = loop.addTimer(10ms, true, [&] {
        ++self;
        loop.removeTimer(selfRemoving);
    });
    clock.set(10ms, loop);
    // The repeating timer would be due again by now, had it not removed itself.
    clock.set(100ms, loop);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(self, 1);
    EXPECT_FALSE(loop.hasTimer(oneShot));
    EXPECT_FALSE(loop.hasTimer(selfRemoving));
    loop.quit();
}

TEST(RunLoopThread, NextFiringFollowsTheGrid)
{
    using T = RunLoopThread::TimePoint;
    const T start(0ms);
    // The result is the first start + k * 50 ms, with k at least 1, that lies strictly after the
    // given time: 149 gives 150, but 50 gives 100. A time before the start, as 20 with a start of
    // 100, still gives the end of the first period, 150.
    EXPECT_EQ(RunLoopThread::nextFiring(start, 50ms, T(0ms)), T(50ms));
    EXPECT_EQ(RunLoopThread::nextFiring(start, 50ms, T(50ms)), T(100ms));
    EXPECT_EQ(RunLoopThread::nextFiring(start, 50ms, T(149ms)), T(150ms));
    EXPECT_EQ(RunLoopThread::nextFiring(T(100ms), 50ms, T(20ms)), T(150ms));
}

TEST(RunLoopThread, RealClockTimerFiresRepeatedly)
{
    RunLoopThread loop("test loop");
    ASSERT_TRUE(loop.start());
    std::promise<void> thirdFiring;
    int count = 0;
    loop.addTimer(2ms, true, [&] {
        // Exactly the third firing sets the promise, since setting it twice would throw; the timer
        // may go on firing before the loop quits.
        if (++count == 3)
            thirdFiring.set_value();
    });
    EXPECT_EQ(thirdFiring.get_future().wait_for(testsupport::kPatience), std::future_status::ready);
    // The promise and the count are declared after the loop and so destroyed before it; quitting
    // here ends the timer while they still exist.
    loop.quit();
}

} // namespace
