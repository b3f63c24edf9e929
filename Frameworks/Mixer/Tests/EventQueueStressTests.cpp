#include "Mixer/Model/ParameterEventQueue.h"
#include "TestSupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kPosters = 4;
constexpr int kEventsPerPoster = 250000;
constexpr UInt32 kFrames = 512;

// One poster's parameter: its values are its posting sequence numbers, posted for
// the frame of the same number, so each must arrive as the next number at its own offset.
class SequenceChecker : public KVTimedValueTarget {
public:
    OSStatus ApplyTimedValue(Float32 value, UInt32 offset) override
    {
        Float64 frame = value;
        UInt32 expectedOffset = frame < m_bufferStart ? 0 : UInt32(frame - m_bufferStart);
        if (value != Float32(m_next) || offset != expectedOffset || offset >= kFrames)
            ++m_faults;
        ++m_next;
        m_applied.store(m_next, std::memory_order_release);
        return 0;
    }
    bool IsGraphRunning() const override { return true; }

    Float64 m_bufferStart = 0; // set by the render thread before each buffer
    int m_next = 0;
    int m_faults = 0;
    std::atomic<int> m_applied { 0 };
};

TEST(ParameterQueueStress, FourPostersAndARenderThreadLoseNothingAndKeepOrder)
{
    KVParameterEventQueue queue;
    std::vector<SequenceChecker> checkers(kPosters);

    std::atomic<std::uint64_t> renderAllocations { 0 };
    std::atomic<bool> postersDone { false };
    std::thread render([&] {
        testsupport::RealtimeThreadScope realtime;
        std::uint64_t before = testsupport::realtimeAllocationCount();
        AudioBufferList data {};
        AudioTimeStamp stamp {};
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        for (Float64 time = 0;; time += kFrames) {
            stamp.mSampleTime = time;
            for (SequenceChecker& checker : checkers)
                checker.m_bufferStart = time;
            queue.Render(kAudioUnitRenderAction_PreRender, stamp, 0, kFrames, data);
            queue.Render(kAudioUnitRenderAction_PostRender, stamp, 0, kFrames, data);
            bool allApplied = true;
            for (SequenceChecker& checker : checkers)
                allApplied = allApplied && checker.m_next == kEventsPerPoster;
            if (allApplied && postersDone.load())
                break;
            // The clock runs ahead of the postings now and then, so late values are exercised too.
            if (int(time / kFrames) % 64 == 0)
                std::this_thread::yield();
        }
        renderAllocations.store(testsupport::realtimeAllocationCount() - before);
    });

    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            SequenceChecker& checker = checkers[p];
            for (int i = 0; i < kEventsPerPoster; ++i) {
                // Keep the number in flight bounded so the event pool stays small.
                while (i - checker.m_applied.load(std::memory_order_acquire) > 4096)
                    std::this_thread::yield();
                queue.PostValueAtTime(&checker, Float64(i), Float32(i));
            }
        });
    for (std::thread& poster : posters)
        poster.join();
    postersDone.store(true);
    render.join();

    for (int p = 0; p < kPosters; ++p) {
        EXPECT_EQ(checkers[p].m_next, kEventsPerPoster) << "poster " << p;
        EXPECT_EQ(checkers[p].m_faults, 0) << "poster " << p;
    }
    EXPECT_EQ(renderAllocations.load(), 0u);
}

} // namespace
