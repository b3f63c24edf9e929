#include <benchmark/benchmark.h>

#include <vector>

#include "Middleman/MIDIMessageParser.h"
#include "Middleman/Tests/SyncTestRig.h"
#include "Plinthe/Support/LoopPreferences.h"

using namespace synctest;

namespace {

// One 0.05 s sequencer tick while playing at 120 BPM: clock and 30 fps time code stamped and sent
// (about 2.4 clocks and 12 quarter frames), then delivered.
void BM_SyncTick(benchmark::State& state)
{
    SyncRig rig;
    rig.host->song = makeSong(1e6);
    CSync& sync = rig.start();
    rig.host->at(0);
    rig.host->playing = true;
    sync.sendStart();
    double beats = 0;
    for (auto _ : state) {
        beats += 0.1;
        rig.host->at(beats);
        sync.sendSyncTill(beats);
        rig.loopback->advanceBy(50 * kMillisecond);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyncTick);

// A clock received while following: parsed, counted, and every 48th measuring the tempo.
void BM_ReceiveClock(benchmark::State& state)
{
    SyncRig rig;
    rig.setting(LoopClockReceiveEnable, 1);
    rig.host->song = makeSong(64);
    rig.host->song->setIncomingSyncEnabled(true);
    CSync& sync = rig.start();
    const std::uint8_t clock = 0xF8;
    std::uint64_t stamp = rig.now();
    for (auto _ : state) {
        stamp += 20'833'333;
        sync.receiveBytes(&clock, 1, stamp, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiveClock);

class Counter : public MIDIMessageParser::Handler {
public:
    std::size_t messages = 0;
    void channel(std::uint8_t, std::uint8_t, std::uint8_t) override { ++messages; }
    void systemCommon(std::uint8_t, std::uint8_t, std::uint8_t) override { ++messages; }
    void systemExclusive(const std::uint8_t*, std::size_t) override { ++messages; }
    void realTime(std::uint8_t) override { ++messages; }
};

// A kilobyte of mixed traffic: notes under running status, clocks, quarter frames and full frames.
void BM_ParseMixed(benchmark::State& state)
{
    const std::vector<std::uint8_t> pattern { 0x90, 0x3C, 0x7F, 0x3E, 0x40, 0xF8, 0xF1, 0x25, 0xF0, 0x7F, 0x7F, 0x01,
        0x01, 0x61, 0x02, 0x03, 0x04, 0xF7, 0xB0, 0x07, 0x64 };
    std::vector<std::uint8_t> bytes;
    while (bytes.size() + pattern.size() <= 1024)
        bytes.insert(bytes.end(), pattern.begin(), pattern.end());
    Counter counter;
    for (auto _ : state)
        MIDIMessageParser::parse(bytes.data(), bytes.size(), counter);
    benchmark::DoNotOptimize(counter.messages);
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}
BENCHMARK(BM_ParseMixed);

} // namespace
