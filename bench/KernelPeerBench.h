#pragma once
// What the effect-kernel benchmarks over a family's table (EffectKernels.h)
// share, 48 kHz stereo: a block on noise or silence (no flush-to-zero here, so a
// slower silence shows denormals getting past a kernel's guard), with its setting
// held or changed at every block; and the minute of each kernel beside its sox
// and ffmpeg peers as processes of their own (EffectPeerMinute.h).
#include "EffectKernels.h"
#include "EffectPeerMinute.h"
#include "PeerSignalFile.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace kernelbench {

using effectkernels::As;
using effectkernels::Family;
using effectkernels::IsFfmpeg;
using effectkernels::Kernel;
using effectkernels::kRate;
using effectkernels::Made;
using effectkernels::SetUpInStereo;

inline std::vector<float> Noise(std::size_t frames, unsigned seed) { return benchsupport::Noise(frames, seed, 0.25f); }

struct Stereo {
    Stereo(std::size_t frames, bool silent)
        : left(silent ? std::vector<float>(frames) : Noise(frames, 1))
        , right(silent ? std::vector<float>(frames) : Noise(frames, 2))
        , outLeft(frames)
        , outRight(frames)
    {
    }
    void Run(CBasicFX& kernel, std::size_t at, std::size_t frames, long position)
    {
        auto d = [&](std::vector<float>& samples) {
            SDXfer x;
            x.samples = samples.data() + at;
            x.frames = static_cast<std::int32_t>(frames);
            return x;
        };
        SDXfer in[4] = { d(left), d(right), d(left), d(right) };
        SDXfer out[2] = { d(outLeft), d(outRight) };
        kernel.Process(in, out, position);
    }
    std::vector<float> left, right, outLeft, outRight;
};

// Arguments: block frames, silence (1) or noise (0), settings changed at every block (1) or held (0).
inline void Block(benchmark::State& state, const Kernel& k)
{
    const auto frames = static_cast<std::size_t>(state.range(0));
    const bool silent = state.range(1) != 0, changed = state.range(2) != 0 && k.design;
    std::unique_ptr<CBasicFX> kernel = Made(k);
    Stereo block(frames, silent);
    long position = 0;
    int design = 0;
    // Past the first glides and into whatever state silence leaves the filters in.
    for (int i = 0; i < 200; ++i, position += long(frames))
        block.Run(*kernel, 0, frames, position);
    for (auto _ : state) {
        if (changed)
            k.design(*kernel, design ^= 1);
        block.Run(*kernel, 0, frames, position);
        position += long(frames);
        benchmark::DoNotOptimize(block.outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
    state.counters["audio_s_per_cpu_s"]
        = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// Registers a block benchmark per kernel of the family (64, 512 and 4096 frames; noise and silence; held
// and changed settings) and a minute beside each of its peers.
inline bool Register(const Family& family, const char* blockArgument = "changed")
{
    effectkernels::RegisterOutputCheck(family, TESSARYN_EFFECT_RENDER_PROGRAM);
    for (const Kernel& k : family.kernels)
        benchmark::RegisterBenchmark(
            (std::string("Block/") + k.name).c_str(), [&k](benchmark::State& state) { Block(state, k); })
            ->ArgsProduct({ { 64, 512, 4096 }, { 0, 1 }, { 0, 1 } })
            ->ArgNames({ "frames", "silence", blockArgument })
            ->MinTime(0.1);
    return effectkernels::RegisterMinutes(family, TESSARYN_EFFECT_RENDER_PROGRAM);
}

} // namespace kernelbench
