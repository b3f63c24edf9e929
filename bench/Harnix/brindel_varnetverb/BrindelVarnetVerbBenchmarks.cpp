// The gated and the compact reverb (BrindelVarnetVerbKernels.cpp), 48 kHz
// stereo in blocks of 64, 512 and 4096 frames on noise and silence, a minute of
// noise through each beside sox's reverb and ffmpeg's aecho (the harness of
// KernelPeerBench.h), and both at 192 kHz stereo in 512-frame blocks, where
// "realtime_factor" is audio seconds per CPU second.
#include "BrindelVarnetVerbKernels.h"
#include "KernelPeerBench.h"

namespace {

using namespace kernelbench;

// The heaviest settings at 192 kHz stereo over a second of noise in 512-frame blocks.
void AtTheHighestRate(benchmark::State& state, std::unique_ptr<CBasicFX> (*make)(float))
{
    constexpr float kHighRate = 192000.0f;
    constexpr std::size_t kBlock = 512;
    const auto second = static_cast<std::size_t>(kHighRate);
    Stereo signal(second, false);
    std::unique_ptr<CBasicFX> kernel = make(kHighRate);
    long position = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at + kBlock <= second; at += kBlock, position += long(kBlock))
            signal.Run(*kernel, at, kBlock, position);
        benchmark::DoNotOptimize(signal.outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(second));
    state.counters["realtime_factor"] = benchmark::Counter(
        double(second / kBlock * kBlock) / kHighRate, benchmark::Counter::kIsIterationInvariantRate);
}

const bool registered = [] {
    effectkernels::RegisterOutputCheck(effectkernels::GatedCompactReverbKernels(), TESSARYN_EFFECT_RENDER_PROGRAM);
    benchmark::RegisterBenchmark("AtTheHighestRate/Brindel", [](benchmark::State& state) {
        AtTheHighestRate(state, &effectkernels::BrindelAt);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AtTheHighestRate/VarnetVerb", [](benchmark::State& state) {
        AtTheHighestRate(state, &effectkernels::VarnetVerbAt);
    })->Unit(benchmark::kMillisecond);
    return Register(effectkernels::GatedCompactReverbKernels());
}();

} // namespace
