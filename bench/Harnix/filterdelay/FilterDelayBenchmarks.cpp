// The AutoFilter, Tape Delay and Stereo Delay kernels (FilterDelayKernels.cpp)
// per block of 64, 512 and 4096 frames on noise and on silence (no flush-to-zero
// here, so a denormal fault would show as a slow silence), and a minute of noise
// through each beside the nearest sox and ffmpeg effects, every one as a process
// of its own (EffectPeerMinute.h).
#include "EffectPeerMinute.h"
#include "PeerSignalFile.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using benchsupport::Noise;
using effectkernels::kRate;

SDXfer Descriptor(float* samples, long frames)
{
    SDXfer d;
    d.samples = samples;
    d.frames = static_cast<std::int32_t>(frames);
    return d;
}

void ProcessStereo(CBasicFX& kernel, float* left, float* right, float* outLeft, float* outRight, long frames, long at)
{
    SDXfer in[4]
        = { Descriptor(left, frames), Descriptor(right, frames), Descriptor(left, frames), Descriptor(right, frames) };
    SDXfer out[2] = { Descriptor(outLeft, frames), Descriptor(outRight, frames) };
    kernel.Process(in, out, at);
}

// state.range(0): frames per block; state.range(1): 1 for silence, 0 for noise.
void Block(benchmark::State& state, const effectkernels::Kernel& k)
{
    const auto frames = static_cast<std::size_t>(state.range(0));
    const bool silence = state.range(1) != 0;
    auto kernel = effectkernels::Made(k);
    std::vector<float> left = silence ? std::vector<float>(frames, 0.0f) : Noise(frames, 1);
    std::vector<float> right = silence ? std::vector<float>(frames, 0.0f) : Noise(frames, 2);
    std::vector<float> outLeft(frames), outRight(frames);
    // Past the first seconds, so silence has had time to decay into the smallest numbers.
    for (int i = 0; i < int(5 * kRate / float(frames)); ++i)
        ProcessStereo(*kernel, left.data(), right.data(), outLeft.data(), outRight.data(), long(frames), 0);
    long at = 0;
    for (auto _ : state) {
        ProcessStereo(*kernel, left.data(), right.data(), outLeft.data(), outRight.data(), long(frames), at);
        at += long(frames);
        benchmark::DoNotOptimize(outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(frames));
    state.counters["time_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BlockArgs(benchmark::internal::Benchmark* b)
{
    for (long frames : { 64, 512, 4096 })
        for (long silence : { 0, 1 })
            b->Args({ frames, silence });
    b->ArgNames({ "frames", "silence" });
}

const bool registered = [] {
    const effectkernels::Family& family = effectkernels::FilterDelayKernels();
    effectkernels::RegisterOutputCheck(family, TESSARYN_EFFECT_RENDER_PROGRAM);
    for (const effectkernels::Kernel& k : family.kernels)
        benchmark::RegisterBenchmark((std::string("Block/") + k.name).c_str(), [&k](benchmark::State& state) {
            Block(state, k);
        })->Apply(BlockArgs);
    return effectkernels::RegisterMinutes(family, TESSARYN_EFFECT_RENDER_PROGRAM);
}();

} // namespace
