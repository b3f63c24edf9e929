// The timed event queue: the pre-render merge and apply with a number of due
// events per buffer, and posting from several control threads at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "Mixer/Model/ParameterEventQueue.h"

namespace {

constexpr UInt32 kFrames = 512;

class CountingParameter : public KVTimedValueTarget {
public:
    OSStatus ApplyTimedValue(Float32 value, UInt32 offset) override
    {
        m_sum += value + Float32(offset);
        return 0;
    }
    bool IsGraphRunning() const override { return true; }
    Float32 m_sum = 0;
};

// Time per 512-frame buffer of PreRender and PostRender with this many events posted
// for it since the previous buffer, as the engine posts shortly ahead of the render.
void BM_PreRenderMerge(benchmark::State& state)
{
    const auto due = int(state.range(0));
    KVParameterEventQueue queue;
    CountingParameter parameter;
    AudioBufferList data {};
    AudioTimeStamp stamp {};
    for (auto _ : state) {
        for (int e = 0; e < due; ++e)
            queue.PostValueAtTime(&parameter, stamp.mSampleTime + (e * 31) % kFrames, Float32(e));
        auto start = std::chrono::steady_clock::now();
        queue.PreRender(kAudioUnitRenderAction_PreRender, stamp, 0, kFrames, data);
        queue.PostRender(kAudioUnitRenderAction_PostRender, stamp, 0, kFrames, data);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        stamp.mSampleTime += kFrames;
    }
    benchmark::DoNotOptimize(parameter.m_sum);
    state.counters["events/buffer"] = due;
}
BENCHMARK(BM_PreRenderMerge)->Arg(0)->Arg(16)->Arg(256)->UseManualTime();

// Posting from 1 to 4 threads while the first thread also renders, draining the queue.
void BM_Posting(benchmark::State& state)
{
    static std::unique_ptr<KVParameterEventQueue> queue;
    static CountingParameter parameter;
    if (state.thread_index() == 0)
        queue = std::make_unique<KVParameterEventQueue>();
    AudioBufferList data {};
    AudioTimeStamp stamp {};
    std::int64_t posted = 0;
    for (auto _ : state) {
        queue->PostValueAtTime(&parameter, 0, 1.0f);
        if (state.thread_index() == 0 && ++posted % 256 == 0) {
            stamp.mSampleTime += kFrames;
            queue->PreRender(kAudioUnitRenderAction_PreRender, stamp, 0, kFrames, data);
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        // Every thread has stopped posting once the first leaves its loop.
        queue.reset();
    }
}
BENCHMARK(BM_Posting)->ThreadRange(1, 4)->UseRealTime();

} // namespace
