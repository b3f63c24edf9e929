/*
 * Tests the two ways into the notification centre: post() for ordinary threads and
 * postFromRealtime() for an audio thread, which must not allocate or wait. Both only queue;
 * observers run later, when the test's main thread is run with runUntil(). The realtime queue has
 * a fixed capacity, chosen in the constructor, and posts that find it full are refused and counted
 * in droppedCount(). Posting threads are joined before the test reads what they wrote.
 */
#include "Foundation/DistributedNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "Foundation/MainThread.h"
#include "Foundation/PumpedMainThread.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/WaitUntil.h"

using namespace foundation;
using namespace std::chrono_literals;

namespace {

constexpr const char* kOverload = "Audio Thread Overload";
constexpr const char* kFinished = "Finished Previewing OneShot";

// Gives -1 for a notification that carries no value, so tests post values of 0 and above to keep
// the two apart.
std::int64_t valueOf(const Notification& n)
{
    const std::int64_t* value = n.userInfoValue<std::int64_t>(DistributedNotificationCenter::kValueKey);
    return value ? *value : -1;
}

TEST(DistributedNotificationCenter, RealtimePostsInATightLoopAllocateNothingAndArriveOnTheMainThread)
{
    PumpedMainThread mainThread;
    // Far smaller than the 20000 posts, so the loop may fill the queue faster than the main thread
    // empties it.
    DistributedNotificationCenter center(mainThread, 256);
    std::vector<std::int64_t> received;
    bool allOnMainThread = true;
    ObserverToken token = center.addObserver(kOverload, nullptr, [&](const Notification& n) {
        received.push_back(valueOf(n));
        allOnMainThread = allOnMainThread && mainThread.isMainThread();
    });

    constexpr std::int64_t kPosts = 20000;
    // Starts at the largest value, so the check for 0 fails if the thread never stores its result.
    std::atomic<std::uint64_t> allocations { ~0ull };
    std::thread render([&] {
        // Read before the realtime scope opens and again after it closes, so the difference covers
        // exactly the posting loop. Frees count as well as allocations.
        std::uint64_t before = testsupport::realtimeAllocationCount() + testsupport::realtimeFreeCount();
        {
            testsupport::RealtimeThreadScope realtime;
            for (std::int64_t i = 0; i < kPosts; ++i)
                center.postFromRealtime(kOverload, nullptr, i);
        }
        allocations = testsupport::realtimeAllocationCount() + testsupport::realtimeFreeCount() - before;
        mainThread.post([] {}); // the last posts may have been dropped: wake the main thread to count again
    });
    // Each post ends up either delivered or dropped, so the two counts must add up to 20000
    // however the threads interleave.
    EXPECT_TRUE(mainThread.runUntil(
        [&] { return static_cast<std::int64_t>(received.size() + center.droppedCount()) == kPosts; },
        testsupport::kPatience));
    render.join();

    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_TRUE(allOnMainThread);
    ASSERT_FALSE(received.empty());
    // Dropped posts leave gaps, so the values need to rise but not to follow one another directly.
    for (std::size_t i = 1; i < received.size(); ++i)
        ASSERT_LT(received[i - 1], received[i]) << "out of order at " << i;
    // The first queue's worth always fits.
    EXPECT_GE(received.size(), 256u);
    EXPECT_EQ(received.front(), 0);
}

TEST(DistributedNotificationCenter, FullQueueDropsAndCountsWithoutBlocking)
{
    PumpedMainThread mainThread;
    DistributedNotificationCenter center(mainThread, 4);
    std::vector<std::int64_t> received;
    // An empty name and a null object set no filter, so this observer gets the kFinished posts.
    ObserverToken token
        = center.addObserver({}, nullptr, [&](const Notification& n) { received.push_back(valueOf(n)); });

    std::vector<bool> accepted;
    std::thread render([&] {
        for (int i = 0; i < 10; ++i)
            accepted.push_back(center.postFromRealtime(kFinished, nullptr, i));
    });
    // The main thread has not run yet, so nothing was taken out of the queue: of ten posts the
    // first 4 fit and the other 6 are refused.
    render.join();
    EXPECT_EQ(accepted, (std::vector<bool> { true, true, true, true, false, false, false, false, false, false }));
    EXPECT_EQ(center.droppedCount(), 6u);

    EXPECT_TRUE(mainThread.runUntil([&] { return received.size() == 4; }, testsupport::kPatience));
    EXPECT_EQ(received, (std::vector<std::int64_t> { 0, 1, 2, 3 }));
    // Room again once delivered.
    EXPECT_TRUE(center.postFromRealtime(kFinished));
    EXPECT_TRUE(mainThread.runUntil([&] { return received.size() == 5; }, testsupport::kPatience));
    // The post gave no value, which valueOf() reports as -1.
    EXPECT_EQ(received.back(), -1);
    // A null name is refused through the return value, not by an exception.
    EXPECT_FALSE(center.postFromRealtime(nullptr));
}

TEST(DistributedNotificationCenter, RealtimePostsBeforeAnyObserverReachNoOneAndFillNothing)
{
    PumpedMainThread mainThread;
    DistributedNotificationCenter center(mainThread, 4);
    std::thread render([&] {
        // Ten posts into a queue of 4 all succeed: with no observer they take no room and do not
        // count as dropped.
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(center.postFromRealtime(kFinished, nullptr, i));
    });
    render.join();
    EXPECT_EQ(center.droppedCount(), 0u);

    std::vector<std::int64_t> received;
    ObserverToken token
        = center.addObserver({}, nullptr, [&](const Notification& n) { received.push_back(valueOf(n)); });
    std::thread([&] { EXPECT_TRUE(center.postFromRealtime(kFinished, nullptr, 10)); }).join();
    EXPECT_TRUE(mainThread.runUntil([&] { return !received.empty(); }, testsupport::kPatience));
    // Just the 10 arrives, which shows that the earlier posts were not stored for an observer
    // added later.
    EXPECT_EQ(received, (std::vector<std::int64_t> { 10 }));
}

TEST(DistributedNotificationCenter, ControlPostsCarryObjectAndUserInfoAndArriveLaterOnTheMainThread)
{
    PumpedMainThread mainThread;
    DistributedNotificationCenter center(mainThread);
    // Their addresses serve as the identity of the posting object; the values are not used.
    int editor = 0, otherEditor = 0;
    std::vector<std::string> received;
    ObserverToken token = center.addObserver("Something Moved", &editor, [&](const Notification& n) {
        EXPECT_TRUE(mainThread.isMainThread());
        const int* control = n.userInfoValue<int>("control");
        received.push_back(n.name() + " " + std::to_string(control ? *control : -1));
    });

    center.post("Something Moved", &editor, { { "control", 1 } });
    // post() delivers nothing directly, even when it is called from the thread that runs the
    // observers.
    EXPECT_TRUE(received.empty());
    std::thread([&] {
        center.post("Something Moved", &otherEditor, { { "control", 2 } });
        center.post("Something Moved", &editor, { { "control", 3 } });
        // Carries no "control" entry, so the observer writes -1. It also has to keep its place
        // behind the control posts.
        center.postFromRealtime("Something Moved", &editor);
    }).join();
    EXPECT_TRUE(mainThread.runUntil([&] { return received.size() == 3; }, testsupport::kPatience));
    // The post for otherEditor is missing because the observer asked for `editor` alone.
    EXPECT_EQ(received, (std::vector<std::string> { "Something Moved 1", "Something Moved 3", "Something Moved -1" }));
}

TEST(DistributedNotificationCenter, DefaultCentreDeliversOnTheBuiltInMainThread)
{
    // Declared before the token so that the observer is removed before the string it writes to is
    // destroyed.
    std::optional<std::string> received;
    ObserverToken token = DistributedNotificationCenter::defaultCenter().addObserver(
        kFinished, nullptr, [&](const Notification& n) { received = n.name(); });
    std::thread([] { DistributedNotificationCenter::defaultCenter().postFromRealtime(kFinished); }).join();
    EXPECT_TRUE(MainThread::pumped().runUntil([&] { return received.has_value(); }, testsupport::kPatience));
    EXPECT_EQ(received, std::string(kFinished));
}

} // namespace
