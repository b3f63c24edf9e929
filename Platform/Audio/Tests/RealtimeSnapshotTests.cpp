#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Audio/BoundedQueue.h"
#include "Audio/RealtimeSnapshot.h"
#include "TestSupport/AllocationCounter.h"

namespace {

// Readers always see a whole published value while a writer keeps replacing it.
TEST(RealtimeSnapshot, ReadersSeeWholeValuesWhileEditsArePublished)
{
    RealtimeSnapshot<std::vector<int>> snapshot;
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::thread reader([&] {
        testsupport::RealtimeThreadScope realtime;
        while (!done.load()) {
            RealtimeSnapshot<std::vector<int>>::Reader value(snapshot);
            // Every published vector holds 0, 1, ..., n-1.
            for (std::size_t i = 0; i < value->size(); ++i)
                if ((*value)[i] != int(i))
                    ++torn;
        }
    });
    testsupport::resetRealtimeCounts();
    for (int n = 1; n <= 2000; ++n)
        snapshot.update([n](std::vector<int>& v) {
            v.clear();
            for (int i = 0; i < n % 50; ++i)
                v.push_back(i);
        });
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    snapshot.waitForReaders();
    EXPECT_EQ(snapshot.copy().size(), 0u); // 2000 % 50
}

TEST(BoundedQueue, ManyProducersOneConsumerLoseNothingThatWasAccepted)
{
    BoundedQueue<int, 256> queue;
    constexpr int kPerProducer = 5000;
    std::atomic<int> accepted { 0 };
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p)
        producers.emplace_back([&, p] {
            testsupport::RealtimeThreadScope realtime;
            for (int i = 0; i < kPerProducer; ++i)
                if (queue.push(p * kPerProducer + i))
                    ++accepted;
        });
    long long received = 0;
    std::vector<int> lastOf(3, -1);
    bool ordered = true;
    auto drain = [&] {
        while (auto value = queue.pop()) {
            ++received;
            int producer = *value / kPerProducer;
            ordered = ordered && *value > lastOf[producer];
            lastOf[producer] = *value;
        }
    };
    for (int spins = 0; spins < 200000 && received < 3 * kPerProducer; ++spins)
        drain();
    for (auto& t : producers)
        t.join();
    drain();
    EXPECT_EQ(received, accepted.load());
    EXPECT_TRUE(ordered);
}

} // namespace
