#include "TestSupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace testsupport;

TEST(AllocationCounter, CountsOnlyOnMarkedThreads)
{
    resetRealtimeCounts();
    auto unmarked = std::make_unique<int>(1);
    EXPECT_EQ(realtimeAllocationCount(), 0u);

    std::thread([] {
        RealtimeThreadScope scope;
        auto p = std::make_unique<std::vector<int>>(16);
        (void)p;
    }).join();
    EXPECT_EQ(realtimeAllocationCount(), 2u);
    EXPECT_EQ(realtimeFreeCount(), 2u);
    EXPECT_FALSE(isRealtimeThreadMarked());
}

TEST(AllocationCounter, ScopesNest)
{
    RealtimeThreadScope outer;
    {
        RealtimeThreadScope inner;
    }
    EXPECT_TRUE(isRealtimeThreadMarked());
}
