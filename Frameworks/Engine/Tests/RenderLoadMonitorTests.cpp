/*
 * Feeds a render load monitor through its render callback with a clock advanced by hand, so each
 * cycle has an exact duration and the expected loads can be worked out. A cycle is a pre-render
 * call, a clock step and a post-render call, weighed against the time its audio lasts: 512 frames
 * at 44100 Hz are about 11610 microseconds. Tests that count overload posts render on a separate
 * thread, then deliver on the main thread, then check the counters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "Engine/CRenderLoadMonitor.h"
#include "Engine/EngineExports.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/MainThread.h"
#include "Foundation/PumpedMainThread.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/NotificationDelivery.h"

namespace {

using loop::CRenderLoadMonitor;
using namespace std::chrono_literals;

// A clock the test advances by hand, in nanoseconds.
struct ManualClock {
    // Starts above zero because a transport host time of 0 stands for a cleared stamp in these
    // tests.
    std::uint64_t now = 1'000'000'000;
    static std::uint64_t read(void* context) noexcept { return static_cast<ManualClock*>(context)->now; }
};

class RenderLoadMonitor : public ::testing::Test {
protected:
    RenderLoadMonitor()
        : center(mainThread)
        , monitor(44100.0, center, &ManualClock::read, &clock)
    {
        overloadToken
            = center.addObserver(EngineAudioThreadOverloadNotification, {}, [this](const foundation::Notification&) {
                  // The posts are made on the render thread, so this checks that delivery moved
                  // them to the main one.
                  EXPECT_TRUE(mainThread.isMainThread());
                  ++overloads;
              });
        nearToken = center.addObserver(
            EngineAudioThreadNearOverloadNotification, {}, [this](const foundation::Notification&) {
                EXPECT_TRUE(mainThread.isMainThread());
                ++nearOverloads;
            });
    }

    // One cycle through the graph's render notification, taking the given time.
    void renderCycle(std::chrono::microseconds duration, UInt32 frames = 512)
    {
        // The same callback opens and closes a cycle, told apart by the flag alone, so the clock
        // has to move between the two calls.
        AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_PreRender;
        ASSERT_EQ(CRenderLoadMonitor::performanceMonitorCallback(&monitor, &flags, nullptr, 0, frames, nullptr), 0);
        // Microseconds to the clock's nanoseconds: 7000 becomes 7,000,000.
        clock.now += static_cast<std::uint64_t>(duration.count()) * 1000;
        flags = kAudioUnitRenderAction_PostRender;
        ASSERT_EQ(CRenderLoadMonitor::performanceMonitorCallback(&monitor, &flags, nullptr, 0, frames, nullptr), 0);
    }

    // Runs the cycles on a render thread of their own, then delivers on the main thread.
    void renderOnRenderThread(int cycles, std::chrono::microseconds duration, std::uint64_t* allocations = nullptr)
    {
        std::thread render([&] {
            testsupport::RealtimeThreadScope realtime;
            // Counted from inside the thread, so that starting the thread itself is left out of
            // the difference.
            const std::uint64_t before = testsupport::realtimeAllocationCount();
            for (int i = 0; i < cycles; ++i)
                renderCycle(duration);
            if (allocations)
                *allocations = testsupport::realtimeAllocationCount() - before;
        });
        // The join comes before the caller reads the allocation count or delivers, so neither
        // races with the rendering.
        render.join();
    }

    // Delivers on the main thread everything the render thread posted.
    void deliverPosted() { ASSERT_TRUE(testsupport::deliverPostedNotifications(center, mainThread)); }

    // Declaration order matters: the centre is built on the main thread, and the monitor on the
    // centre and the clock, so each must exist before the next.
    foundation::PumpedMainThread mainThread;
    foundation::DistributedNotificationCenter center;
    ManualClock clock;
    CRenderLoadMonitor monitor;
    foundation::ObserverToken overloadToken;
    foundation::ObserverToken nearToken;
    int overloads = 0;
    int nearOverloads = 0;
};

TEST_F(RenderLoadMonitor, AveragesTheLast88CyclesAgainstTheirAudioTime)
{
    struct Case {
        std::chrono::microseconds duration;
        double percent;
    };
    // 7000 / 11610 is 60.29 %, and a cycle as long as its audio is 100 %.
    const Case cases[] = { { 7000us, 60.29 }, { 6000us, 51.68 }, { 2000us, 17.23 }, { 11610us, 100.0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration.count());
        // A full history pushes out the previous case's cycles, so no reset is needed between
        // cases.
        for (int i = 0; i < CRenderLoadMonitor::kHistoryLength; ++i)
            renderCycle(c.duration);
        EXPECT_NEAR(monitor.load(), c.percent, 0.02);
    }
}

TEST_F(RenderLoadMonitor, EmptySlotsCountAsNothingAfterAReset)
{
    for (int i = 0; i < 88; ++i)
        renderCycle(7000us);
    monitor.reset();
    EXPECT_EQ(monitor.load(), 0.0);
    // One cycle is still divided by all 88 slots: 60.29 / 88 is about 0.69 %.
    renderCycle(7000us);
    EXPECT_NEAR(monitor.load(), 60.29 / 88.0, 0.01);

    // A cycle without frames keeps the load it had.
    const double before = monitor.load();
    // With 0 frames there is no audio time to compare with; 50 ms is long enough to shift the
    // average visibly if it were counted.
    renderCycle(50000us, 0);
    EXPECT_EQ(monitor.load(), before);
}

TEST_F(RenderLoadMonitor, PostsOneNotificationPerCycleOnTheMainThread)
{
    // Starts at 1 so that the check for 0 also fails if the thread never stores its count.
    std::uint64_t allocations = 1;
    renderOnRenderThread(88, 7000us, &allocations);
    EXPECT_EQ(allocations, 0u);
    // The average first passes 50 % at cycle 73 and 60 % at cycle 88: never both in one cycle.
    deliverPosted();
    EXPECT_EQ(overloads, 1);
    // Cycles 73 to 87 make 15 near-overload posts; cycle 88 counts as an overload instead.
    EXPECT_EQ(nearOverloads, 88 - 73);

    renderOnRenderThread(10, 7000us);
    deliverPosted();
    // The history is now full of 7000 microsecond cycles, so the average stays at 60.29 % and each
    // of the 10 new cycles adds an overload.
    EXPECT_EQ(overloads, 11);
    EXPECT_EQ(nearOverloads, 15);
}

TEST_F(RenderLoadMonitor, NearOverloadAloneBetweenTheThresholds)
{
    renderOnRenderThread(88 * 2, 6000us);
    // From cycle 86, where the average passes 50 %, every cycle posts once.
    deliverPosted();
    EXPECT_EQ(overloads, 0);
    // Cycle 85 averages 85 × 51.68 / 88 = 49.9 % and cycle 86 50.5 %, so cycles 86 to 176 give 91
    // posts.
    EXPECT_EQ(nearOverloads, 88 * 2 - 85);
    EXPECT_EQ(center.droppedCount(), 0u);
}

TEST_F(RenderLoadMonitor, StampsTheTransportHostTimeAtEachCycleStart)
{
    EXPECT_EQ(monitor.transportHostTime(), 0u);
    const std::uint64_t start = clock.now;
    renderCycle(3000us);
    EXPECT_EQ(monitor.transportHostTime(), start);
    renderCycle(3000us);
    // The stamp is the second cycle's start, 3 ms after the first, not its end.
    EXPECT_EQ(monitor.transportHostTime(), start + 3'000'000);
    monitor.clearTransportHostTime();
    EXPECT_EQ(monitor.transportHostTime(), 0u);

    AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_PreRender;
    // A null context is refused with -50 and leaves the cleared stamp alone.
    EXPECT_EQ(CRenderLoadMonitor::performanceMonitorCallback(nullptr, &flags, nullptr, 0, 512, nullptr), -50);
    EXPECT_EQ(monitor.transportHostTime(), 0u);

    // A device that says when its cycle's frames play: a render that began 40 ms after that is placed there.
    AudioTimeStamp cycle {};
    // Earlier cycles passed no time stamp and got the clock's reading; a valid host time takes
    // precedence over it.
    cycle.mHostTime = clock.now;
    cycle.mFlags = kAudioTimeStampHostTimeValid;
    clock.now += 40'000'000;
    AudioUnitRenderActionFlags pre = kAudioUnitRenderAction_PreRender;
    ASSERT_EQ(CRenderLoadMonitor::performanceMonitorCallback(&monitor, &pre, &cycle, 0, 512, nullptr), 0);
    EXPECT_EQ(monitor.transportHostTime(), cycle.mHostTime);
}

TEST_F(RenderLoadMonitor, HardwareOverloadReachesTheDefaultCentre)
{
    // The listener is given no monitor, so its post is looked for in the process-wide centre, not
    // the fixture's own.
    auto& processCenter = foundation::DistributedNotificationCenter::defaultCenter();
    int received = 0;
    auto token = processCenter.addObserver(
        EngineAudioThreadOverloadNotification, {}, [&](const foundation::Notification&) { ++received; });
    EXPECT_EQ(loop::audioThreadOverloadListener(FourCharCode("over"), nullptr), 0);
    ASSERT_TRUE(testsupport::deliverPostedNotifications(processCenter, foundation::MainThread::pumped()));
    EXPECT_EQ(received, 1);
}

} // namespace
