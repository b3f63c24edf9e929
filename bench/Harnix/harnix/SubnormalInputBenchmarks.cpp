// What a block of constant subnormal input costs each published effect against a block of noise, through
// its shell and in the process's own floating-point mode (subnormals kept, as a host that does not flush
// them runs effects): the shell's input guard reads them as silence, so they should cost no more.
#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Harnix/Tests/EffectRunner.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr long kBlock = 512;

// Arguments: the effect's number, then 0 for noise, 1 for subnormal input and 2 for silence (what the
// subnormal samples are read as).
void SubnormalInput(benchmark::State& state)
{
    std::unique_ptr<CPROCFXPlugIn> shell(CDuskoLoader::CreateHarnixPlugin(state.range(0)));
    if (!shell) {
        state.SkipWithError("the effect is not built");
        return;
    }
    const char* signals[] = { ", noise", ", subnormal", ", silence" };
    state.SetLabel(std::string(shell->GetName(0)) + signals[state.range(1)]);
    const int channels = shell->SupportsIOConfig(2, 2) ? 2 : 1;
    EffectRunner runner(std::move(shell), channels, 48000.0f, kBlock);
    runner.Setup();
    std::uint32_t seed = 12345;
    for (int c = 0; c < channels; ++c)
        for (long i = 0; i < kBlock; ++i) {
            seed = seed * 1664525u + 1013904223u;
            runner.Input(c)[static_cast<std::size_t>(i)] = state.range(1) == 1 ? 1e-40f
                : state.range(1) == 2                                          ? 0.0f
                                      : static_cast<float>(seed >> 8) / float(1u << 24) - 0.5f;
        }
    for (auto _ : state) {
        runner.Run(kBlock);
        benchmark::DoNotOptimize(runner.Output(0).data());
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

bool Register()
{
    auto* b = benchmark::RegisterBenchmark("SubnormalInput", &SubnormalInput);
    for (const long* id = CDuskoLoader::alIDList; *id != -1; ++id)
        for (long signal : { 0, 1, 2 })
            b->Args({ *id, signal });
    return true;
}

const bool s_registered = Register();

} // namespace
