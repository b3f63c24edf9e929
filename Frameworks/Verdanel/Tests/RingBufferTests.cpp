// The ring that carries the recorded pair from the input device's I/O thread to a separate
// monitor device's: its hand-over by buffer states, with one thread per side.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Verdanel/Recording/CRingBufferQueue.h"

namespace {

using loop::CInputBuffer;
using loop::CIOBuffer;
using loop::CRingBufferQueue;

AudioTimeStamp stampAt(double sampleTime)
{
    AudioTimeStamp stamp {};
    stamp.mSampleTime = sampleTime;
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    return stamp;
}

// Frames of 8 bytes (a pair), 64 frames to a buffer.
constexpr std::uint32_t kFrames = 64;
constexpr std::uint32_t kBufferBytes = kFrames * 8;

void push(CRingBufferQueue& ring, double sampleTime, float value)
{
    std::vector<float> pair(kFrames * 2, value);
    const AudioTimeStamp stamp = stampAt(sampleTime);
    ring.pushSamples(&stamp, pair.data(), kBufferBytes);
}

// The monitor procedure's way of taking one buffer: only a filled one.
bool consume(CRingBufferQueue& ring, float* firstSample = nullptr)
{
    CInputBuffer* buffer = nullptr;
    if (ring.currentOutBufferState(&buffer) != CIOBuffer::kFilled)
        return false;
    if (firstSample)
        std::memcpy(firstSample, buffer->getBuffer(), sizeof(float));
    buffer->bufferFinished();
    CRingBufferQueue::setBufferState(buffer, CIOBuffer::kEmpty);
    ring.incrementOutBufferIndex();
    return true;
}

} // namespace

TEST(RingBufferQueue, TenBuffersTakeTenCyclesAndDropTheEleventh)
{
    CRingBufferQueue ring(10, kBufferBytes, 8);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(ring.canAcceptBuffer()) << i;
        push(ring, i * kFrames, float(i));
    }
    EXPECT_FALSE(ring.canAcceptBuffer());
    EXPECT_EQ(ring.getInIndex(), 0u);
    push(ring, 10 * kFrames, 10.0f);
    EXPECT_EQ(ring.getInIndex(), 0u) << "the eleventh cycle is dropped";

    float first = -1.0f;
    ASSERT_TRUE(consume(ring, &first));
    EXPECT_EQ(first, 0.0f) << "the oldest cycle is played first";
    EXPECT_TRUE(ring.canAcceptBuffer());
    push(ring, 11 * kFrames, 11.0f);
    EXPECT_EQ(ring.getInIndex(), 1u) << "buffer 0 is filled again";
    CInputBuffer* zero = nullptr;
    EXPECT_EQ(ring.currentInBufferState(&zero), CIOBuffer::kFilled);
}

TEST(RingBufferQueue, CanAcceptExactlyWhenTheInBufferIsEmpty)
{
    CRingBufferQueue ring(3, kBufferBytes, 8);
    const std::vector<std::pair<int, int>> steps = { { 1, 0 }, { 1, 0 }, { 1, 0 }, { 0, 1 }, { 1, 0 }, { 0, 2 } };
    int filled = 0;
    for (const auto& [pushes, pops] : steps) {
        for (int i = 0; i < pushes; ++i)
            if (ring.canAcceptBuffer()) {
                push(ring, 0, 1.0f);
                ++filled;
            }
        for (int i = 0; i < pops; ++i)
            if (consume(ring))
                --filled;
        CInputBuffer* in = nullptr;
        EXPECT_EQ(ring.canAcceptBuffer(), ring.currentInBufferState(&in) == CIOBuffer::kEmpty);
        EXPECT_EQ(ring.canAcceptBuffer(), filled < 3);
    }
}

TEST(RingBufferQueue, FlushLeavesEveryBufferEmptyAndBothIndicesAtZero)
{
    CRingBufferQueue ring(4, kBufferBytes, 8);
    for (int i = 0; i < 6; ++i)
        push(ring, i, 1.0f);
    consume(ring);
    push(ring, 7, 1.0f);
    ring.flush();
    EXPECT_EQ(ring.getInIndex(), 0u);
    EXPECT_EQ(ring.getOutIndex(), 0u);
    for (std::uint32_t i = 0; i < ring.getCount(); ++i) {
        CInputBuffer* buffer = nullptr;
        EXPECT_EQ(ring.currentOutBufferState(&buffer), CIOBuffer::kEmpty);
        EXPECT_EQ(buffer->m_timeStamp.mSampleTime, 0.0);
        ring.incrementOutBufferIndex();
    }
}

TEST(RingBufferQueue, PopToTimeFindsTheBufferThatCoversTheTime)
{
    struct Case {
        double time;
        bool found;
        double foundStart; // of the buffer handed out
        std::uint32_t outIndex; // after the call
    };
    // Three buffers filled at sample times 0, 64 and 128 (64 frames each).
    const Case cases[] = {
        { 10.0, true, 0.0, 0 }, // inside the first: nothing discarded
        { 100.0, true, 64.0, 1 }, // inside the second: the first is discarded
        { 191.0, true, 128.0, 2 }, { 500.0, false, 0.0, 3 }, // covered by none: the ring is emptied
    };
    for (const Case& c : cases) {
        CRingBufferQueue ring(10, kBufferBytes, 8);
        for (int i = 0; i < 3; ++i)
            push(ring, i * double(kFrames), float(i));
        CInputBuffer* buffer = nullptr;
        ring.popToTime(stampAt(c.time), &buffer);
        ASSERT_EQ(buffer != nullptr, c.found) << c.time;
        if (c.found) {
            EXPECT_EQ(buffer->m_timeStamp.mSampleTime, c.foundStart) << c.time;
        }
        EXPECT_EQ(ring.getOutIndex(), c.outIndex) << c.time;
    }
    CRingBufferQueue empty(10, kBufferBytes, 8);
    CInputBuffer sentinel(AudioTimeStamp {}, 8);
    CInputBuffer* buffer = &sentinel;
    EXPECT_FALSE(empty.pop(&buffer));
    EXPECT_EQ(buffer, nullptr);
}

TEST(RingBufferQueue, APushLongerThanABufferIsCut)
{
    CRingBufferQueue ring(2, kBufferBytes, 8);
    std::vector<float> tooMuch(kFrames * 4, 0.5f);
    const AudioTimeStamp stamp = stampAt(0);
    ring.pushSamples(&stamp, tooMuch.data(), std::uint32_t(tooMuch.size() * sizeof(float)));
    CInputBuffer* buffer = nullptr;
    ASSERT_TRUE(ring.pop(&buffer));
    EXPECT_EQ(buffer->getBufferBytesUsed(), kBufferBytes);
}

// One producer and one consumer on threads of their own, as the two I/O threads run: every
// buffer the consumer takes is whole (its samples and its stamp from the same cycle), cycles
// arrive in order, and every cycle is either played or was dropped on a full ring.
TEST(RingBufferQueue, TwoThreadsHandBuffersOverWholeAndInOrder)
{
    CRingBufferQueue ring(10, kBufferBytes, 8);
    constexpr int kCycles = 40000;
    std::atomic<bool> producing { true };
    std::atomic<int> dropped { 0 };
    std::thread producer([&] {
        std::vector<float> pair(kFrames * 2);
        for (int cycle = 1; cycle <= kCycles; ++cycle) {
            std::fill(pair.begin(), pair.end(), float(cycle));
            // Only this side fills: a ring that can accept still can when the push comes.
            if (!ring.canAcceptBuffer()) {
                dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            const AudioTimeStamp stamp = stampAt(double(cycle));
            ring.pushSamples(&stamp, pair.data(), kBufferBytes);
            if (cycle % 64 == 0)
                std::this_thread::yield();
        }
        producing.store(false);
    });
    int played = 0;
    int torn = 0;
    double last = 0.0;
    bool ordered = true;
    for (;;) {
        CInputBuffer* buffer = nullptr;
        if (ring.currentOutBufferState(&buffer) != CIOBuffer::kFilled) {
            if (!producing.load() && ring.currentOutBufferState(&buffer) != CIOBuffer::kFilled)
                break;
            std::this_thread::yield();
            continue;
        }
        const double cycle = buffer->m_timeStamp.mSampleTime;
        const auto* samples = reinterpret_cast<const float*>(buffer->getBuffer());
        for (std::uint32_t i = 0; i < kFrames * 2; ++i)
            if (samples[i] != float(cycle)) {
                ++torn;
                break;
            }
        ordered = ordered && cycle > last;
        last = cycle;
        ++played;
        buffer->bufferFinished();
        CRingBufferQueue::setBufferState(buffer, CIOBuffer::kEmpty);
        ring.incrementOutBufferIndex();
    }
    producer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(played + dropped.load(), kCycles);
    EXPECT_GT(played, 0);
}
