#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "Audio/MessageRing.h"
#include "Audio/RealtimeSnapshot.h"
#include "Foundation/BoundedQueue.h"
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

// A queue sized at run time rounds its size up to a power of two and refuses the push after it.
TEST(BoundedQueue, RunTimeSizeIsRoundedUpAndAFullQueueRefuses)
{
    BoundedQueue<int> queue(3);
    ASSERT_EQ(queue.capacity(), 4u);
    EXPECT_FALSE(queue.hasPending());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(queue.push(i));
    EXPECT_FALSE(queue.push(4));
    EXPECT_TRUE(queue.hasPending());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(queue.pop(), i);
    EXPECT_FALSE(queue.pop());
    EXPECT_FALSE(queue.hasPending());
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

struct RingHeader {
    std::uint32_t sequence;
    std::uint32_t sum;
};

std::uint32_t SumOf(const std::vector<std::uint8_t>& bytes) { return std::accumulate(bytes.begin(), bytes.end(), 0u); }

// Messages of every length, across the ring's wrap: each comes out whole and in order; a write that
// does not fit fails and leaves what is queued as it was; skipped and cleared messages are gone.
TEST(MessageRing, MessagesOfAnyLengthComeOutWholeAndInOrder)
{
    MessageRing<RingHeader> ring(64);
    EXPECT_EQ(ring.capacity(), 64u);
    RingHeader header {};
    std::size_t size = 0;
    EXPECT_FALSE(ring.peek(header, size));

    std::uint32_t written = 0, read = 0;
    for (int round = 0; round < 40; ++round) {
        // Lengths 0 to 40 keep moving the messages across the end of the buffer.
        std::vector<std::uint8_t> payload(std::size_t(round % 41));
        std::iota(payload.begin(), payload.end(), std::uint8_t(round));
        ASSERT_TRUE(ring.write({ written, SumOf(payload) }, payload.data(), payload.size()));
        ++written;
        ASSERT_TRUE(ring.peek(header, size));
        EXPECT_EQ(header.sequence, read);
        std::vector<std::uint8_t> out(size);
        ring.read(out.data());
        EXPECT_EQ(out, payload);
        ++read;
    }

    const std::vector<std::uint8_t> big(40, 7);
    ASSERT_TRUE(ring.write({ 1, 0 }, big.data(), big.size()));
    EXPECT_FALSE(ring.write({ 2, 0 }, big.data(), big.size())); // two of 52 bytes with their frames do not fit 64
    ASSERT_TRUE(ring.write({ 3, 0 }, nullptr, 0));
    ASSERT_TRUE(ring.peek(header, size));
    EXPECT_EQ(header.sequence, 1u);
    EXPECT_EQ(size, 40u);
    ring.skip();
    ASSERT_TRUE(ring.peek(header, size));
    EXPECT_EQ(header.sequence, 3u);
    EXPECT_EQ(size, 0u);
    ring.clear();
    EXPECT_FALSE(ring.peek(header, size));
}

// A marked writer and a reader on their own threads: every message accepted arrives whole, in order,
// and the writer allocates nothing.
TEST(MessageRing, AWriterAndAReaderOnTwoThreadsLoseNothingAccepted)
{
    MessageRing<RingHeader> ring(1024);
    constexpr std::uint32_t kMessages = 20000;
    std::atomic<std::uint32_t> accepted { 0 };
    std::atomic<bool> done { false };
    testsupport::resetRealtimeCounts();
    std::thread writer([&] {
        testsupport::RealtimeThreadScope realtime;
        std::uint8_t payload[64];
        for (std::uint32_t i = 0; i < kMessages; ++i) {
            const std::size_t length = i % 65;
            for (std::size_t b = 0; b < length; ++b)
                payload[b] = std::uint8_t(i + b);
            std::uint32_t sum = 0;
            for (std::size_t b = 0; b < length; ++b)
                sum += payload[b];
            if (ring.write({ i, sum }, payload, length))
                accepted.fetch_add(1, std::memory_order_relaxed);
        }
        done = true;
    });
    std::uint32_t received = 0, last = 0, bad = 0;
    bool ordered = true;
    std::vector<std::uint8_t> bytes;
    RingHeader header {};
    std::size_t size = 0;
    for (;;) {
        const bool finished = done.load();
        while (ring.peek(header, size)) {
            bytes.resize(size);
            ring.read(bytes.data());
            bad += SumOf(bytes) != header.sum || size != header.sequence % 65;
            ordered = ordered && (received == 0 || header.sequence > last);
            last = header.sequence;
            ++received;
        }
        if (finished)
            break;
    }
    writer.join();
    EXPECT_EQ(received, accepted.load());
    EXPECT_GT(received, 0u);
    EXPECT_EQ(bad, 0u);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
}

} // namespace
