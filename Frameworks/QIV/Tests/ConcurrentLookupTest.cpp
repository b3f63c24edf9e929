#include "QIV/GResManager.h"
#include "QIV/ResourceMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The table is constant once loaded and the instance is installed atomically, so any number
// of threads may look up and ask for the instance at once.
TEST(ConcurrentLookup, ThreadsShareTheTableAndOneInstance)
{
    constexpr int threadCount = 8;
    std::atomic<int> ready { 0 };
    std::vector<QIV::GResManager*> instances(threadCount);
    std::vector<int> failures(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threadCount) { }
            instances[t] = QIV::GResManager::Instance();
            for (int round = 0; round < 20; ++round)
                for (int32_t i = 0; i < ResMapElements; ++i) {
                    const QIV::GResFormat* record = nullptr;
                    if (!GetRessource(ResMap[(i + t * 17) % ResMapElements].name, &record)
                        || record != ResMap[(i + t * 17) % ResMapElements].record)
                        ++failures[t];
                }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_EQ(failures[t], 0);
        EXPECT_EQ(instances[t], instances[0]);
    }
    EXPECT_NE(instances[0], nullptr);
}

} // namespace
