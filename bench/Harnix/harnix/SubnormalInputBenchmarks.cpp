// What a block of constant subnormal input costs each published effect against a block of noise, through
// its shell and in the process's own floating-point mode (subnormals kept, as a host that does not flush
// them runs effects): the shell's input guard reads them as silence, so they should cost no more. The first
// benchmark checks that it does: each effect's output on subnormal input is its output on silence.
#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Harnix/Tests/EffectRunner.h"

#include "OutputCheck.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr long kBlock = 512;

// The effect's shell, in stereo where it has it, with a block of the signal (0 noise, 1 subnormal, 2 silence)
// at its input; null when the effect is not built.
std::unique_ptr<EffectRunner> RunnerOf(long id, long signal)
{
    std::unique_ptr<CPROCFXPlugIn> shell(CDuskoLoader::CreateHarnixPlugin(id));
    if (!shell)
        return nullptr;
    const int channels = shell->SupportsIOConfig(2, 2) ? 2 : 1;
    auto runner = std::make_unique<EffectRunner>(std::move(shell), channels, 48000.0f, kBlock);
    runner->Setup();
    std::uint32_t seed = 12345;
    for (int c = 0; c < channels; ++c)
        for (long i = 0; i < kBlock; ++i) {
            seed = seed * 1664525u + 1013904223u;
            runner->Input(c)[static_cast<std::size_t>(i)] = signal == 1 ? 1e-40f
                : signal == 2                                           ? 0.0f
                              : static_cast<float>(seed >> 8) / float(1u << 24) - 0.5f;
        }
    return runner;
}

// What is wrong with the effect on subnormal input: over a few blocks from its start, its output must be its
// output on silence, which is what the subnormal samples are read as.
std::string SubnormalFault(long id)
{
    std::unique_ptr<EffectRunner> subnormal = RunnerOf(id, 1), silence = RunnerOf(id, 2);
    if (!subnormal || !silence)
        return "effect " + std::to_string(id) + " is not built";
    for (int block = 0; block < 8; ++block) {
        subnormal->Run(kBlock);
        silence->Run(kBlock);
        for (int c = 0; c < subnormal->Channels(); ++c)
            for (long i = 0; i < kBlock; ++i)
                if (subnormal->Output(c)[std::size_t(i)] != silence->Output(c)[std::size_t(i)])
                    return "effect " + std::to_string(id) + " does not read subnormal input as silence";
    }
    return {};
}

// Arguments: the effect's number, then 0 for noise, 1 for subnormal input and 2 for silence (what the
// subnormal samples are read as).
void SubnormalInput(benchmark::State& state)
{
    std::unique_ptr<EffectRunner> runner = RunnerOf(state.range(0), state.range(1));
    if (!runner) {
        state.SkipWithError("the effect is not built");
        return;
    }
    const char* signals[] = { ", noise", ", subnormal", ", silence" };
    state.SetLabel(std::string(runner->Effect().GetName(0)) + signals[state.range(1)]);
    for (auto _ : state) {
        runner->Run(kBlock);
        benchmark::DoNotOptimize(runner->Output(0).data());
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state)
        for (const long* id = CDuskoLoader::alIDList; *id != -1; ++id)
            benchsupport::requireOutput(SubnormalFault(*id), "SubnormalInput");
}

bool Register()
{
    benchmark::RegisterBenchmark("OutputsAreTheWorkMeasured", &OutputsAreTheWorkMeasured)->Iterations(1);
    auto* b = benchmark::RegisterBenchmark("SubnormalInput", &SubnormalInput);
    for (const long* id = CDuskoLoader::alIDList; *id != -1; ++id)
        for (long signal : { 0, 1, 2 })
            b->Args({ *id, signal });
    return true;
}

const bool s_registered = Register();

} // namespace
