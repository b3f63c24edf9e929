/*
 * Checks a timer whose due count rises with time on its own, while its action runs only when the
 * main thread pumps or fire is called. The tests exploit that gap: they let firings come due
 * without pumping, then pump and count what ran.
 */
#include "Foundation/MainThreadTimer.h"

#include <gtest/gtest.h>

#include <thread>

#include "Foundation/PumpedMainThread.h"
#include "TestSupport/WaitUntil.h"

using namespace foundation;
using namespace std::chrono_literals;

namespace {

// Does not pump, so the action cannot have run by the time this returns. The count must be one
// that the timer will reach, as nothing else ends the loop.
void waitUntilDue(const MainThreadTimer& timer, std::uint64_t count)
{
    while (timer.dueCount() < count)
        std::this_thread::yield();
}

TEST(MainThreadTimer, RunsItsActionOnTheMainThreadAgainAndAgain)
{
    PumpedMainThread mainThread;
    int fired = 0;
    MainThreadTimer timer(
        2ms, true,
        [&] {
            EXPECT_TRUE(mainThread.isMainThread());
            ++fired;
        },
        mainThread);
    EXPECT_TRUE(mainThread.runUntil([&] { return fired >= 3; }, testsupport::kPatience));
    timer.invalidate();
    EXPECT_FALSE(timer.isValid());
}

TEST(MainThreadTimer, ABusyMainThreadGetsOneFiringNotABurst)
{
    PumpedMainThread mainThread;
    int fired = 0;
    MainThreadTimer timer(
        10ms, true, [&] { ++fired; }, mainThread);
    // The main thread does not pump while five firings come due: one firing for them. Each one that
    // comes due while the pump runs (however slowly a loaded machine runs it) may add one; a burst
    // would bring all five.
    waitUntilDue(timer, 5);
    // Read just before the pump, so the difference afterwards bounds the extra firings. If the
    // count goes from 5 to 6 meanwhile, at most two firings are allowed.
    const std::uint64_t dueBefore = timer.dueCount();
    mainThread.pump();
    const std::uint64_t dueMeanwhile = timer.dueCount() - dueBefore;
    EXPECT_GE(fired, 1);
    EXPECT_LE(std::uint64_t(fired), 1 + dueMeanwhile);
}

TEST(MainThreadTimer, NothingRunsAfterInvalidateEvenWhatWasAlreadyDue)
{
    PumpedMainThread mainThread;
    int fired = 0;
    MainThreadTimer timer(
        1ms, true, [&] { ++fired; }, mainThread);
    waitUntilDue(timer, 1);
    // A firing is already due but has not run, and invalidating must cancel that one too.
    timer.invalidate();
    mainThread.pump();
    EXPECT_EQ(fired, 0);
    timer.fire();
    EXPECT_EQ(fired, 0);
}

TEST(MainThreadTimer, OneShotFiresOnceAndFiringByHandUsesItUp)
{
    PumpedMainThread mainThread;
    int fired = 0;
    {
        MainThreadTimer timer(
            1ms, false, [&] { ++fired; }, mainThread);
        EXPECT_TRUE(mainThread.runUntil([&] { return fired == 1; }, testsupport::kPatience));
        EXPECT_FALSE(timer.isValid());
    }
    // With an hour's interval only the calls by hand can fire. The count stands at 1 from the
    // block above, the first call makes it 2, and the second finds the timer used up.
    MainThreadTimer byHand(
        1h, false, [&] { ++fired; }, mainThread);
    byHand.fire();
    byHand.fire();
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(byHand.isValid());
}

} // namespace
