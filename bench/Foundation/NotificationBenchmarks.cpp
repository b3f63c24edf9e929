/*
 * Times three costs of the notification classes: a direct post, coalesced queueing and a real-time
 * post. Each benchmark registers a counting observer, then posts inside the timed loop. The direct
 * post needs no pump, while the other two hand their deliveries to a PumpedMainThread that the
 * benchmark itself must run.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/NotificationQueue.h"
#include "Foundation/PumpedMainThread.h"

using namespace foundation;

namespace {

// A synchronous post reaching one observer among many registered for other names.
void BM_CenterPostAmongObservers(benchmark::State& state)
{
    NotificationCenter center;
    std::vector<ObserverToken> tokens;
    // These observers only add to the registrations: an argument of 256 gives 257 in all, with one
    // matching the post.
    for (int i = 0; i < state.range(0); ++i)
        tokens.push_back(center.addObserver("Other " + std::to_string(i), nullptr, [](const Notification&) {}));
    int calls = 0;
    tokens.push_back(center.addObserver("Changed", nullptr, [&](const Notification&) { ++calls; }));
    Notification notification("Changed");
    for (auto _ : state)
        center.post(notification);
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_CenterPostAmongObservers)->Arg(1)->Arg(16)->Arg(256);

// Many edits coalesced into one notification per name, then delivered.
void BM_QueueCoalescing(benchmark::State& state)
{
    PumpedMainThread mainThread;
    NotificationCenter center;
    NotificationQueue queue(center, mainThread);
    int calls = 0;
    ObserverToken token = center.addObserver({}, nullptr, [&](const Notification&) { ++calls; });
    const char* names[] = { "Key Changed", "Scale Changed", "Genre Changed", "Instrument Changed" };
    for (auto _ : state) {
        // The index cycles through four names, so each gets 25 of the 100 edits before the pump.
        for (int i = 0; i < 100; ++i)
            queue.enqueue(Notification(names[i % 4]), NotificationQueue::PostingStyle::AsSoonAsPossible,
                NotificationQueue::CoalesceOnName);
        mainThread.pump();
    }
    // Items are edits enqueued, not notifications delivered.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_QueueCoalescing);

// The real-time side alone: a post into a queue with room, and a post dropped by a full queue.
void BM_RealtimePost(benchmark::State& state)
{
    PumpedMainThread mainThread;
    DistributedNotificationCenter center(mainThread, 1 << 16);
    std::int64_t received = 0;
    ObserverToken token = center.addObserver({}, nullptr, [&](const Notification&) { ++received; });
    const bool full = state.range(0) != 0;
    // Nothing pumps in this mode, so the queue stays full and the timed posts keep being refused.
    if (full)
        while (center.postFromRealtime("Fill")) { }
    std::int64_t posted = 0;
    for (auto _ : state) {
        center.postFromRealtime("Audio Thread Overload", nullptr, posted++);
        // Draining every 32768 posts, half the capacity of 65536, keeps room in the queue; the
        // pause leaves delivery out of the timing.
        if (!full && posted % (1 << 15) == 0) {
            state.PauseTiming();
            mainThread.runUntil([&] { return received == posted; }, std::chrono::seconds(10));
            state.ResumeTiming();
        }
    }
    state.SetLabel(full ? "dropped" : "queued");
}
BENCHMARK(BM_RealtimePost)->Arg(0)->Arg(1);

} // namespace
