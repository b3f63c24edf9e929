/*
 * Posts timed values, ramps and callbacks to event queues and checks in which buffer, and at which
 * frame offset, each takes effect. The fixture tests mostly render by hand: the fixture numbers
 * the buffers, and the recording parameters read that number through a pointer, so every applied
 * value carries the buffer it fell in. The order in these tests is to post first and then render
 * buffers at rising start frames, because a posted value waits until a buffer reaches its time.
 * The tests of a running graph use atomic counters instead, since values may then be applied on
 * another thread.
 */
#include "Mixer/Model/CallbackEventQueue.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/ParameterEventQueue.h"
#include "TestSupport/AllocationCounter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;

struct Applied {
    float value;
    UInt32 offset;
    int buffer;
    bool operator==(const Applied&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Applied& a)
{
    return out << "{" << a.value << " @" << a.offset << " in buffer " << a.buffer << "}";
}

// A parameter that records what the queue sets on it.
class RecordingParameter : public KVTimedValueTarget {
public:
    // The space is reserved up front because values are applied while RenderBuffer counts
    // allocations; a growing vector would be charged to the queue.
    RecordingParameter() { m_applied.reserve(4096); }

    OSStatus ApplyTimedValue(Float32 value, UInt32 offset) override
    {
        // A refused value returns before it is recorded, so it never shows up in m_applied.
        if (m_refuse && value == m_refusedValue)
            return -10878;
        // Once the reserved space is full, further values are dropped from the record but still
        // accepted, so the vector never reallocates during a render.
        if (m_applied.size() < m_applied.capacity())
            m_applied.push_back({ value, offset, *m_buffer });
        return 0;
    }
    bool IsGraphRunning() const override { return m_running.load(); }

    std::vector<Applied> m_applied;
    // Stays false in the tests here, so dropping this parameter's events follows the path for a
    // stopped graph.
    std::atomic<bool> m_running { false };
    // Borrowed from the fixture's buffer counter. It must be set before the first value is
    // applied, because ApplyTimedValue dereferences it; NewParameter does so.
    const int* m_buffer = nullptr;
    bool m_refuse = false;
    float m_refusedValue = 0;
};

AudioTimeStamp StampAt(Float64 sampleTime)
{
    AudioTimeStamp stamp {};
    stamp.mSampleTime = sampleTime;
    // Only the sample time is marked valid; the other fields of the stamp stay zero and carry no
    // meaning.
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    return stamp;
}

// Renders buffers through a queue's render notifications, counting allocations on the way.
class QueueFixture : public ::testing::Test {
protected:
    // Runs the pre-render and the post-render notification for one buffer and returns the first
    // failure of the two. The post-render call is made even when the pre-render call failed, and
    // its status counts only if the first was 0.
    OSStatus RenderBuffer(KVRenderHook& queue, Float64 firstFrame, UInt32 frames = 512)
    {
        // Raised before rendering, so the first buffer a test renders is number 1.
        ++m_buffer;
        AudioBufferList data {};
        AudioTimeStamp stamp = StampAt(firstFrame);
        // Counts start afresh for each buffer, and the scope below closes before the expectations
        // run, so a failure names the buffer that allocated or freed.
        testsupport::resetRealtimeCounts();
        OSStatus status;
        {
            testsupport::RealtimeThreadScope realtime;
            status = queue.Render(kAudioUnitRenderAction_PreRender, stamp, 0, frames, data);
            OSStatus post = queue.Render(kAudioUnitRenderAction_PostRender, stamp, 0, frames, data);
            if (status == 0)
                status = post;
        }
        EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u) << "buffer at " << firstFrame;
        EXPECT_EQ(testsupport::realtimeFreeCount(), 0u) << "buffer at " << firstFrame;
        return status;
    }

    RecordingParameter& NewParameter()
    {
        m_parameters.push_back(std::make_unique<RecordingParameter>());
        m_parameters.back()->m_buffer = &m_buffer;
        return *m_parameters.back();
    }

    int m_buffer = 0;
    // Held by pointer so that a parameter keeps its address when the vector grows; the queue and
    // the tests hold on to that address.
    std::vector<std::unique_ptr<RecordingParameter>> m_parameters;
    // Declared after the parameters and therefore destroyed before them, so events still queued at
    // the end of a test never outlive their targets.
    KVParameterEventQueue m_queue;
};

// The value for 50 is posted second but applied first, while the two values for 100 keep their
// posting order, 1 before 3.
TEST_F(QueueFixture, ValuesForEqualTimesApplyInPostingOrder)
{
    RecordingParameter& p = NewParameter();
    m_queue.PostValueAtTime(&p, 100, 1.0f);
    m_queue.PostValueAtTime(&p, 50, 2.0f);
    m_queue.PostValueAtTime(&p, 100, 3.0f);
    RenderBuffer(m_queue, 0);
    EXPECT_THAT(p.m_applied, ElementsAre(Applied { 2, 50, 1 }, Applied { 1, 100, 1 }, Applied { 3, 100, 1 }));
}

TEST_F(QueueFixture, EarlierPostingsStayAheadOfLaterOnesOfTheSameTimeAcrossBuffers)
{
    // The times (i * 7) % 5 run 0, 2, 4, 1, 3 and repeat, so they arrive unsorted, while the value
    // i records the posting order. The first buffer ends at frame 49 and applies none of the first
    // 40, which then have to merge with the 40 posted later. The second buffer starts at 50, so
    // times 100 to 104 become offsets 50 to 54, and the value for 60 comes first at offset 10.
    RecordingParameter& p = NewParameter();
    for (int i = 0; i < 40; ++i)
        m_queue.PostValueAtTime(&p, 100 + (i * 7) % 5, float(i)); // waits through the first buffer
    RenderBuffer(m_queue, 0, 50);
    for (int i = 40; i < 80; ++i)
        m_queue.PostValueAtTime(&p, 100 + (i * 7) % 5, float(i));
    m_queue.PostValueAtTime(&p, 60, -1.0f);
    RenderBuffer(m_queue, 50, 512);
    ASSERT_EQ(p.m_applied.size(), 81u);
    EXPECT_EQ(p.m_applied[0], (Applied { -1.0f, 10, 2 }));
    // Starts at 2 so that both entries compared come from the 80 numbered values. Within one
    // offset the value must rise, which means posting order was kept across the two batches.
    for (std::size_t k = 2; k < p.m_applied.size(); ++k) {
        const Applied& before = p.m_applied[k - 1];
        const Applied& after = p.m_applied[k];
        ASSERT_TRUE(before.offset < after.offset || (before.offset == after.offset && before.value < after.value))
            << "entry " << k << ": " << before << " then " << after;
    }
}

TEST_F(QueueFixture, ValuesLandInTheBufferThatHoldsTheirFrame)
{
    // The offset is the whole part of the time minus the buffer's first frame: 1700.75 - 1512 =
    // 188.75 gives 188. The value inside expected is only a filler; the comparison below uses the
    // time itself as the value. The cases must stay sorted by time, as the results are compared in
    // order.
    struct Case {
        Float64 time;
        Applied expected;
    };
    // Buffers of 512 frames start at 1000 and 1512.
    const Case cases[] = {
        { 400, { 0, 0, 1 } }, // late: offset 0 of the next buffer
        { 1000, { 0, 0, 1 } },
        { 1511, { 0, 511, 1 } },
        { 1512, { 0, 0, 2 } },
        { 1700.75, { 0, 188, 2 } },
        { 2023, { 0, 511, 2 } },
    };
    RecordingParameter& p = NewParameter();
    for (const Case& c : cases)
        m_queue.PostValueAtTime(&p, c.time, float(c.time));
    m_queue.PostValueAtTime(&p, 2024, 1.0f); // beyond both buffers
    RenderBuffer(m_queue, 1000);
    RenderBuffer(m_queue, 1512);
    std::vector<Applied> expected;
    for (const Case& c : cases)
        expected.push_back({ float(c.time), c.expected.offset, c.expected.buffer });
    EXPECT_EQ(p.m_applied, expected);
}

// In each buffer the ramp touches, it sets its value at the first and at the last frame: (1511 -
// 1000) / 1000 = 0.511 at offset 511. In the second buffer it ends at 2000 - 1512 = 488 with
// exactly its end value, and the third buffer gets nothing more.
TEST_F(QueueFixture, LinearRampSetsItsValuesAtTheBufferEnds)
{
    RecordingParameter& p = NewParameter();
    m_queue.PostRamp(&p, 0.0f, 1000, 1.0f, 2000);
    RenderBuffer(m_queue, 1000);
    RenderBuffer(m_queue, 1512);
    RenderBuffer(m_queue, 2024);
    EXPECT_THAT(p.m_applied,
        ElementsAre(
            Applied { 0.0f, 0, 1 }, Applied { 0.511f, 511, 1 }, Applied { 0.512f, 0, 2 }, Applied { 1.0f, 488, 2 }));
}

TEST_F(QueueFixture, RampEdgeCases)
{
    struct Case {
        const char* name;
        Float64 start, end;
        std::vector<Applied> expected; // buffers at 1000 and 1512
    };
    // Ending at 1512 gives 511 / 512 = 0.998046875 at the last frame of buffer 1, then the end
    // value twice at offset 0, once as the buffer's first value and once as the ramp's end.
    // Starting at 1511 sets nothing in buffer 1; the first value comes one frame later, 1 / 1000 =
    // 0.001. A ramp that is already over sets a single value, its end.
    const Case cases[] = {
        { "end on a buffer's first frame", 1000, 1512,
            { { 0, 0, 1 }, { 0.998046875f, 511, 1 }, { 1, 0, 2 }, { 1, 0, 2 } } },
        { "start on a buffer's last frame", 1511, 2511, { { 0.001f, 0, 2 }, { 0.512f, 511, 2 } } },
        { "wholly before the buffer lands on its end value", 100, 200, { { 1, 0, 1 } } },
        { "inside one buffer", 1100, 1200, { { 0, 100, 1 }, { 1, 200, 1 } } },
    };
    for (const Case& c : cases) {
        RecordingParameter& p = NewParameter();
        // Restarts the numbering so that each case can expect buffers 1 and 2. The new parameter
        // and the flush at the end keep the cases from seeing each other's values.
        m_buffer = 0;
        m_queue.PostRamp(&p, 0.0f, c.start, 1.0f, c.end);
        RenderBuffer(m_queue, 1000);
        RenderBuffer(m_queue, 1512);
        EXPECT_EQ(p.m_applied, c.expected) << c.name;
        m_queue.Flush();
    }
}

// Counts its calls through the context, so it may only be called with a context that points to an
// int.
Float32 TimeInThousands(void* context, Float64 time)
{
    ++*static_cast<int*>(context);
    return Float32(time / 1000.0);
}

// The supplier is asked with the time of each value set: 1511 gives 1.511, and the end at 2000
// gives 2.0. Four values and four calls show that no call is made whose result goes unused.
TEST_F(QueueFixture, ComplexRampAsksTheSupplierForEveryValueItSets)
{
    RecordingParameter& p = NewParameter();
    int calls = 0;
    m_queue.PostComplexRamp(&p, NewKVValueSupplierUPP(TimeInThousands), &calls, 1000, 2000);
    RenderBuffer(m_queue, 1000);
    RenderBuffer(m_queue, 1512);
    EXPECT_THAT(p.m_applied,
        ElementsAre(
            Applied { 1.0f, 0, 1 }, Applied { 1.511f, 511, 1 }, Applied { 1.512f, 0, 2 }, Applied { 2.0f, 488, 2 }));
    EXPECT_EQ(calls, 4);
}

// The phase is copied from the log at the moment of the call, so each record still tells whether
// it ran before or after the buffer once the flag has moved on.
struct CallRecord {
    int id;
    Float64 scheduled, call, first, last;
    bool duringPreRender;
};

struct CallbackLog {
    std::vector<CallRecord> calls;
    bool inPreRender = false;
    int nextId = 0;
};

struct CallbackContext {
    CallbackLog* log;
    int id;
};

void RecordCall(void* refcon, Float64 scheduled, Float64 call, Float64 first, Float64 last)
{
    auto* context = static_cast<CallbackContext*>(refcon);
    context->log->calls.push_back({ context->id, scheduled, call, first, last, context->log->inPreRender });
}

// A callback scheduled with true runs in the pre-render and is told the buffer's first frame,
// 1000, as its call time; one scheduled with false runs in the post-render and is told the last
// frame, 1511. Among the latter, 1100 comes before 1300 although it was scheduled later. The
// callback for 1512 lies one frame past the buffer and waits for the next.
TEST_F(QueueFixture, CallbacksRunBeforeOrAfterTheirBuffer)
{
    KVCallbackEventQueue queue;
    CallbackLog log;
    // Room for all records is made here, because the last callback runs inside RenderBuffer, where
    // an allocation by the log would fail the test.
    log.calls.reserve(16);
    CallbackContext late { &log, 1 }, before { &log, 2 }, afterEarly { &log, 3 }, nextBuffer { &log, 4 };
    KVScheduledCallbackUPP callback = NewKVScheduledCallbackUPP(RecordCall);
    queue.ScheduleCallback(callback, &late, 1300, false);
    queue.ScheduleCallback(callback, &before, 1200, true);
    queue.ScheduleCallback(callback, &afterEarly, 1100, false);
    queue.ScheduleCallback(callback, &nextBuffer, 1512, true);

    // The two notifications are called one by one, not through RenderBuffer, so that the flag can
    // be switched between them.
    AudioBufferList data {};
    AudioTimeStamp stamp = StampAt(1000);
    log.inPreRender = true;
    queue.PreRender(kAudioUnitRenderAction_PreRender, stamp, 0, 512, data);
    log.inPreRender = false;
    queue.PostRender(kAudioUnitRenderAction_PostRender, stamp, 0, 512, data);
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[0].id, 2);
    EXPECT_TRUE(log.calls[0].duringPreRender);
    EXPECT_EQ(log.calls[0].call, 1000);
    EXPECT_EQ(log.calls[1].id, 3);
    EXPECT_EQ(log.calls[2].id, 1);
    for (const CallRecord& r : log.calls) {
        EXPECT_EQ(r.first, 1000);
        EXPECT_EQ(r.last, 1511);
    }
    EXPECT_FALSE(log.calls[1].duringPreRender);
    EXPECT_EQ(log.calls[1].scheduled, 1100);
    EXPECT_EQ(log.calls[1].call, 1511);

    RenderBuffer(queue, 1512);
    ASSERT_EQ(log.calls.size(), 4u);
    EXPECT_EQ(log.calls[3].id, 4);
    EXPECT_EQ(log.calls[3].first, 1512);
}

TEST_F(QueueFixture, FlushReturnsEveryEventSoLaterPostingsAllocateNothing)
{
    RecordingParameter& p = NewParameter();
    auto postBatch = [&](Float64 at) {
        m_queue.PostValueAtTime(&p, at, 1);
        m_queue.PostValueAtTime(&p, at + 5000, 2);
        m_queue.PostRamp(&p, 0, at + 100, 1, at + 3000);
        // The null context is never used: the flush removes the first two of these ramps before a
        // buffer reaches them, and nothing is rendered after the last batches.
        m_queue.PostComplexRamp(&p, NewKVValueSupplierUPP(TimeInThousands), nullptr, at + 6000, at + 7000);
    };
    postBatch(1000);
    RenderBuffer(m_queue, 1000); // one value applied, one ramp in progress
    postBatch(1000); // and a batch still waiting in the posting list
    m_queue.PostValueAtTime(&p, 9000, 3);
    m_queue.Flush();
    p.m_applied.clear();
    RenderBuffer(m_queue, 1512);
    // This buffer lies beyond every time posted so far, so an event left over from before the
    // flush would be applied late and show up here.
    RenderBuffer(m_queue, 100000);
    EXPECT_TRUE(p.m_applied.empty());

    // Twelve events exist: one recycled by the first buffer and eleven returned by the flush.
    testsupport::resetRealtimeCounts();
    {
        testsupport::RealtimeThreadScope counting;
        postBatch(200000);
        postBatch(200000);
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
}

// The dropped parameter has a ramp in progress as well as values not yet seen by any buffer, and
// the flush must find both kinds. The buffers that follow run from 1512 to past 6000, beyond its
// last value at 5000. The kept parameter goes on undisturbed: its value for 1600 is applied first,
// and its ramp still ends at 1.
TEST_F(QueueFixture, DroppingAParameterOfAStoppedGraphKeepsTheOthers)
{
    RecordingParameter& dropped = NewParameter();
    RecordingParameter& kept = NewParameter();
    m_queue.PostRamp(&dropped, 0, 1000, 1, 3000);
    m_queue.PostRamp(&kept, 0, 1000, 1, 3000);
    RenderBuffer(m_queue, 1000);
    m_queue.PostValueAtTime(&dropped, 1600, 5);
    m_queue.PostValueAtTime(&kept, 1600, 5);
    m_queue.PostValueAtTime(&dropped, 5000, 6);

    m_queue.FlushEventsForParameter(&dropped);
    dropped.m_applied.clear();
    kept.m_applied.clear();
    for (Float64 t = 1512; t < 6000; t += 512)
        RenderBuffer(m_queue, t);
    EXPECT_TRUE(dropped.m_applied.empty());
    ASSERT_FALSE(kept.m_applied.empty());
    EXPECT_EQ(kept.m_applied.back().value, 1.0f);
    EXPECT_EQ(kept.m_applied[0].value, 5.0f); // due values go before the ramps
}

// Renders buffer after buffer on its own thread, as a device would.
class RenderThread {
public:
    // The hook is borrowed and is used until the destructor has joined the thread, so it must
    // outlive this object.
    explicit RenderThread(KVRenderHook& hook)
        : m_thread([this, &hook] {
            AudioBufferList data {};
            Float64 time = 0;
            while (!m_stop.load()) {
                AudioTimeStamp stamp = StampAt(time);
                hook.Render(kAudioUnitRenderAction_PreRender, stamp, 0, 512, data);
                hook.Render(kAudioUnitRenderAction_PostRender, stamp, 0, 512, data);
                m_lastFrame.store(time + 511);
                m_lastFrame.notify_all();
                time += 512;
                // The pause gives the test time to post: frame 1e5 is reached only after about 195
                // buffers, each followed by at least 200 microseconds of sleep.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        })
    {
    }
    ~RenderThread()
    {
        m_stop.store(true);
        m_thread.join();
    }
    // Waits until a buffer ending at or after the frame has been rendered.
    void WaitUntilRendered(Float64 frame) const
    {
        // The wait ends when the stored frame changes, which may still be short of the frame asked
        // for, so the loop checks again after every buffer. The starting value of -1 makes a wait
        // for frame 0 block until the first buffer is done.
        for (Float64 last = m_lastFrame.load(); last < frame; last = m_lastFrame.load())
            m_lastFrame.wait(last);
    }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<Float64> m_lastFrame { -1 };
    // Declared last so that the flag and the frame counter are initialised before the thread
    // starts to read and write them.
    std::thread m_thread;
};

// Applies values on the render thread: only counts them, and whether any came after the drop.
class CountingParameter : public KVTimedValueTarget {
public:
    OSStatus ApplyTimedValue(Float32, UInt32) override
    {
        ++m_count;
        if (m_dropped.load())
            ++m_afterDrop;
        return 0;
    }
    bool IsGraphRunning() const override { return m_running.load(); }
    std::atomic<int> m_count { 0 };
    std::atomic<int> m_afterDrop { 0 };
    std::atomic<bool> m_dropped { false };
    // True by default, so dropping this parameter follows the path for a running graph, where the
    // render thread is involved.
    std::atomic<bool> m_running { true };
};

TEST(ParameterQueueWhileRunning, DroppingAParameterHandsTheWorkToTheRenderThread)
{
    KVParameterEventQueue queue;
    CountingParameter dropped, kept;
    // Declared after the queue and the parameters, so it is joined before they are destroyed.
    RenderThread render(queue);
    for (int i = 0; i < 200; ++i) {
        queue.PostValueAtTime(&dropped, 1e5 + i, 1);
        queue.PostValueAtTime(&kept, 1e5 + i, 1);
    }
    // This ramp is due from the start and lasts far beyond the test, so it would go on setting
    // values in every buffer if the drop missed it.
    queue.PostRamp(&dropped, 0, 0, 1, 1e7);
    queue.FlushEventsForParameter(&dropped);
    // Set only after the drop has returned; any value that arrives from here on counts as a
    // failure.
    dropped.m_dropped.store(true);
    // By this frame all 200 times have passed, so the kept parameter must have received each of
    // its values exactly once.
    render.WaitUntilRendered(1e5 + 200);
    EXPECT_EQ(dropped.m_afterDrop.load(), 0);
    EXPECT_EQ(kept.m_count.load(), 200);
}

// The two drops wait at the same time, so both requests are pending when the buffer finally comes.
// All three values are due at frame 10 of that buffer, and only the kept one may be applied, which
// means the requests are carried out before the due values.
TEST(ParameterQueueWhileRunning, RequestsThatTimeOutAreAllCarriedOutAtTheNextBuffer)
{
    KVParameterEventQueue queue;
    CountingParameter first, second, kept;
    for (CountingParameter* p : { &first, &second, &kept })
        queue.PostValueAtTime(p, 10, 1);
    // Running, but no buffer comes: both waits time out and leave their requests behind.
    std::thread other([&] { queue.FlushEventsForParameter(&first); });
    queue.FlushEventsForParameter(&second);
    other.join();

    AudioBufferList data {};
    AudioTimeStamp stamp = StampAt(0);
    queue.PreRender(kAudioUnitRenderAction_PreRender, stamp, 0, 512, data);
    EXPECT_EQ(first.m_count.load(), 0);
    EXPECT_EQ(second.m_count.load(), 0);
    EXPECT_EQ(kept.m_count.load(), 1);
}

// The refused value is used up and not tried again, and its status comes back from the render. The
// value for 1030 was left waiting behind it, so it is late in the next buffer and lands at offset
// 0.
TEST_F(QueueFixture, ARefusedValueEndsThePassAndTheRestFollowAtTheNextBuffer)
{
    RecordingParameter& p = NewParameter();
    p.m_refuse = true;
    p.m_refusedValue = 2;
    m_queue.PostValueAtTime(&p, 1010, 1);
    m_queue.PostValueAtTime(&p, 1020, 2);
    m_queue.PostValueAtTime(&p, 1030, 3);
    EXPECT_EQ(RenderBuffer(m_queue, 1000), -10878);
    EXPECT_EQ(RenderBuffer(m_queue, 1512), 0);
    EXPECT_THAT(p.m_applied, ElementsAre(Applied { 1, 10, 1 }, Applied { 3, 0, 2 }));
}

// Even the ramp that starts at frame 0 sets nothing in a buffer of no frames, and neither event is
// lost. The 64 frames that follow bring three values: the ramp at its first and last frames and
// the posted value at 10.
TEST_F(QueueFixture, AnEmptyBufferAppliesNothing)
{
    RecordingParameter& p = NewParameter();
    m_queue.PostValueAtTime(&p, 10, 1);
    m_queue.PostRamp(&p, 0, 0, 1, 100);
    EXPECT_EQ(RenderBuffer(m_queue, 0, 0), 0);
    EXPECT_TRUE(p.m_applied.empty());
    RenderBuffer(m_queue, 0, 64);
    EXPECT_EQ(p.m_applied.size(), 3u);
}

// NaN compares false with every time, so it has no place in a list ordered by time and is refused
// when posted. The value for frame 5 then shows that the refused postings left nothing behind.
TEST_F(QueueFixture, ANaNTimeIsRefusedAndHoldsNothingBack)
{
    RecordingParameter& p = NewParameter();
    const Float64 nan = std::numeric_limits<Float64>::quiet_NaN();
    // Caught by hand because the status inside the error is checked too, not just its type.
    try {
        m_queue.PostValueAtTime(&p, nan, 1);
        FAIL() << "a NaN time was accepted";
    } catch (const KVError& error) {
        EXPECT_EQ(error.Status(), -50);
    }
    EXPECT_THROW(m_queue.PostRamp(&p, 0, 0, 1, nan), KVError);
    KVCallbackEventQueue callbacks;
    EXPECT_THROW(callbacks.ScheduleCallback(nullptr, nullptr, nan, true), KVError);
    m_queue.PostValueAtTime(&p, 5, 1);
    RenderBuffer(m_queue, 0);
    EXPECT_EQ(p.m_applied.size(), 1u);
}

} // namespace
