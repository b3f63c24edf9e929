// Tempo-map conversions and rebuilds, and sequence insertion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "Document/CEnvelopePoint.h"
#include "Document/CSequence.h"
#include "Document/CTempoMap.h"

namespace {

// A map of one ramp from 0 to `beats`, which the table turns into one step per beat.
loop::CTempoMapRef rampMap(int beats)
{
    loop::CTempoMapRef map(new loop::CTempoMap());
    map->appendObject(loop::CSequencedObjectRef(new loop::CEnvelopePoint(0, 0, 60.0f)));
    map->appendObject(loop::CSequencedObjectRef(new loop::CEnvelopePoint(beats, 0, 180.0f)));
    return map;
}

// Conversions look the step up in an ordered set: the cost should grow with log(steps).
void BM_BeatsToSeconds(benchmark::State& state)
{
    const int steps = static_cast<int>(state.range(0));
    const loop::CTempoMapRef map = rampMap(steps);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> beat(0.0, steps);
    std::vector<double> beats(1024);
    for (double& b : beats)
        b = beat(random);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map->beatsToSeconds(beats[i]));
        i = (i + 1) & 1023;
    }
    state.SetComplexityN(steps);
}
BENCHMARK(BM_BeatsToSeconds)->RangeMultiplier(10)->Range(10, 10000)->Complexity(benchmark::oLogN);

void BM_SecondsToBeats(benchmark::State& state)
{
    const loop::CTempoMapRef map = rampMap(10000);
    const double end = map->beatsToSeconds(10000);
    double seconds = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map->secondsToBeats(seconds));
        seconds += 0.37;
        if (seconds > end)
            seconds = 0.0;
    }
}
BENCHMARK(BM_SecondsToBeats);

// The sequencer's view: conversions while the main thread rebuilds a
// 10,000-step map. A conversion waits for a rebuild that holds the mutex, so
// the tail latency is what matters; reported as percentiles and the maximum in nanoseconds.
void BM_BeatsToSecondsDuringRebuild(benchmark::State& state)
{
    const loop::CTempoMapRef map = rampMap(10000);
    std::atomic<bool> done { false };
    std::thread editor([&] {
        while (!done.load(std::memory_order_relaxed))
            map->updateMap();
    });
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    double beats = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(map->beatsToSeconds(beats));
        const auto end = std::chrono::steady_clock::now();
        if (latencies.size() < latencies.capacity())
            latencies.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        beats = beats > 9999.0 ? 0.0 : beats + 1.3;
    }
    done.store(true);
    editor.join();
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        state.counters["p50_ns"] = latencies[latencies.size() / 2];
        state.counters["p99_ns"] = latencies[latencies.size() * 99 / 100];
        state.counters["p999_ns"] = latencies[latencies.size() * 999 / 1000];
        state.counters["max_ns"] = latencies.back();
    }
}
BENCHMARK(BM_BeatsToSecondsDuringRebuild)->UseRealTime();

// 200 ramps over 20,000 beats: 20,000 steps per rebuild.
void BM_UpdateMap200Ramps(benchmark::State& state)
{
    loop::CTempoMapRef map(new loop::CTempoMap());
    map->setSuspendUpdatingMap(true);
    for (int i = 0; i <= 200; ++i)
        map->appendObject(loop::CSequencedObjectRef(new loop::CEnvelopePoint(i * 100.0, 0, i % 2 ? 160.0f : 80.0f)));
    map->setSuspendUpdatingMap(false);
    for (auto _ : state)
        map->updateMap();
    state.counters["steps"] = static_cast<double>(map->copyTempoSteps().size());
}
BENCHMARK(BM_UpdateMap200Ramps)->Unit(benchmark::kMillisecond);

// 10,000 objects added in random position order.
void BM_AddObject10000(benchmark::State& state)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> position(0.0, 10000.0);
    std::vector<loop::CSequencedObjectRef> objects;
    for (int i = 0; i < 10000; ++i)
        objects.emplace_back(new loop::CSequencedObject(position(random), 1.0));
    for (auto _ : state) {
        loop::CSequenceRef sequence(new loop::CSequence());
        for (const loop::CSequencedObjectRef& object : objects)
            sequence->addObject(object);
        benchmark::DoNotOptimize(sequence->getNumberOfObjects());
        state.PauseTiming();
        sequence = loop::CSequenceRef();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_AddObject10000)->Unit(benchmark::kMillisecond);

} // namespace
