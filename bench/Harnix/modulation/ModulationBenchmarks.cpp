// The modulation kernels at their worst-case settings (ModulationKernels.cpp),
// 48 kHz stereo: per block of 64, 512 and 4096 frames on noise, the same on
// silence (the denormal guard should make them cost alike), and a minute of
// noise through each beside its nearest sox or ffmpeg effect, every one as a
// process of its own (EffectPeerMinute.h).
#include "EffectPeerMinute.h"
#include "PeerSignalFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Processes the stereo signal in blocks.
void RunBlocks(CBasicFX& kernel, std::vector<float>& left, std::vector<float>& right, std::vector<float>& outLeft,
    std::vector<float>& outRight, long block, long& position)
{
    const long frames = static_cast<long>(left.size());
    for (long at = 0; at < frames; at += block) {
        const long n = std::min(block, frames - at);
        SDXfer in[2] = { Descriptor(left.data() + at, n), Descriptor(right.data() + at, n) };
        SDXfer out[2] = { Descriptor(outLeft.data() + at, n), Descriptor(outRight.data() + at, n) };
        kernel.Process(in, out, position);
        position += n;
    }
}

// One block per iteration; range(0) the block, range(1) 1 for noise, 0 for silence.
void Block(benchmark::State& state, const effectkernels::Kernel& k)
{
    const long block = state.range(0);
    const float level = state.range(1) ? 0.5f : 0.0f;
    std::unique_ptr<CBasicFX> kernel = effectkernels::Made(k);
    std::vector<float> left = Noise(std::size_t(block), 1, level), right = Noise(std::size_t(block), 2, level);
    std::vector<float> outLeft(left.size()), outRight(left.size());
    long position = 0;
    // Let silence decay into the state first, where denormals would appear.
    for (int i = 0; i < 200; ++i)
        RunBlocks(*kernel, left, right, outLeft, outRight, block, position);
    for (auto _ : state) {
        RunBlocks(*kernel, left, right, outLeft, outRight, block, position);
        benchmark::DoNotOptimize(outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["realtime_x"]
        = benchmark::Counter(double(state.iterations() * block) / kRate, benchmark::Counter::kIsRate);
}

void BlockArgs(benchmark::internal::Benchmark* b)
{
    for (long block : { 64, 512, 4096 })
        b->Args({ block, 1 });
    b->Args({ 512, 0 });
}

const bool registered = [] {
    const effectkernels::Family& family = effectkernels::ModulationKernels();
    effectkernels::RegisterOutputCheck(family, TESSARYN_EFFECT_RENDER_PROGRAM);
    for (const effectkernels::Kernel& k : family.kernels)
        benchmark::RegisterBenchmark((std::string("Block/") + k.name).c_str(), [&k](benchmark::State& state) {
            Block(state, k);
        })->Apply(BlockArgs);
    return effectkernels::RegisterMinutes(family, TESSARYN_EFFECT_RENDER_PROGRAM);
}();

} // namespace
