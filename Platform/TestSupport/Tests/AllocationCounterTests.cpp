#include "TestSupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {
// What the test allocates is published here: an optimiser may leave out an allocation
// whose pointer nobody sees, and then there is nothing to count.
void* volatile g_published = nullptr;
} // namespace

TEST(AllocationCounter, CountsOnlyOnMarkedThreads)
{
    resetRealtimeCounts();
    auto unmarked = std::make_unique<int>(1);
    EXPECT_EQ(realtimeAllocationCount(), 0u);

    std::thread([] {
        RealtimeThreadScope scope;
        auto p = std::make_unique<std::vector<int>>(16);
        g_published = p.get();
        g_published = p->data();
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
