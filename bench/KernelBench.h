#pragma once
// What the effect kernels' block benchmarks over a busy signal share: stereo
// blocks of 64, 512 and 4096 frames at 48 kHz on the family's busy signal and
// on silence, in the render threads' floating-point mode (denormals flushed)
// and, for silence, also without it; and the minute of each kernel beside its
// sox and ffmpeg peers as processes of their own (EffectPeerMinute.h).
#include "EffectKernels.h"
#include "EffectPeerMinute.h"

#include "Audio/RealtimeThread.h"
#include "Harnix/DSP/CBasicFX.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace kernelbench {

using effectkernels::As;
using effectkernels::Family;
using effectkernels::Kernel;
using effectkernels::kRate;

inline SDXfer Descriptor(float* samples, std::size_t frames)
{
    SDXfer d;
    d.samples = samples;
    d.frames = static_cast<std::int32_t>(frames);
    return d;
}

// The render threads' floating-point mode for one benchmark, or the process's default mode.
class FloatingPointMode {
public:
    explicit FloatingPointMode(bool realtime)
    {
        if (realtime)
            SetRealtimeFloatingPointMode();
    }
    ~FloatingPointMode()
    {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr(m_saved);
#endif
    }

private:
#if defined(__SSE__) || defined(__x86_64__)
    unsigned m_saved = _mm_getcsr();
#endif
};

// Runs the kernel over [from, from + frames) of both channels, keyed on themselves.
inline void Run(CBasicFX& kernel, std::vector<float>& left, std::vector<float>& right, std::vector<float>& outLeft,
    std::vector<float>& outRight, std::size_t from, std::size_t frames)
{
    SDXfer in[4] = { Descriptor(left.data() + from, frames), Descriptor(right.data() + from, frames),
        Descriptor(left.data() + from, frames), Descriptor(right.data() + from, frames) };
    SDXfer out[2] = { Descriptor(outLeft.data() + from, frames), Descriptor(outRight.data() + from, frames) };
    kernel.Process(in, out, static_cast<long>(from));
}

enum Signal : long { kBusy, kSilence, kSilenceWithDenormals };

// Arguments: block frames, then the signal.
inline void Blocks(benchmark::State& state, const Kernel& k, effectkernels::Signal busy)
{
    const auto block = static_cast<std::size_t>(state.range(0));
    const Signal signal = static_cast<Signal>(state.range(1));
    const bool silent = signal != kBusy;
    const FloatingPointMode mode(signal != kSilenceWithDenormals);
    const std::size_t length = 2 * static_cast<std::size_t>(kRate);
    std::vector<float> left = silent ? std::vector<float>(length) : busy(length, 0);
    std::vector<float> right = silent ? std::vector<float>(length) : busy(length, 1);
    std::vector<float> outLeft(length), outRight(length);
    std::unique_ptr<CBasicFX> kernel = effectkernels::Made(k);
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + block > length)
            at = 0;
        Run(*kernel, left, right, outLeft, outRight, at, block);
        at += block;
        benchmark::DoNotOptimize(outLeft.data());
    }
    state.SetLabel(signal == kBusy ? "busy" : signal == kSilence ? "silence" : "silence, denormals kept");
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(block), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// "Blocks/<kernel>" for every kernel of the family, and a minute beside each of its peers.
inline bool Register(const Family& family)
{
    effectkernels::RegisterOutputCheck(family, TESSARYN_EFFECT_RENDER_PROGRAM);
    for (const Kernel& k : family.kernels) {
        auto* b = benchmark::RegisterBenchmark((std::string("Blocks/") + k.name).c_str(),
            [&k, &family](benchmark::State& state) { Blocks(state, k, family.signal); });
        for (long signal : { kBusy, kSilence, kSilenceWithDenormals })
            for (long block : { 64, 512, 4096 })
                b->Args({ block, signal });
    }
    return effectkernels::RegisterMinutes(family, TESSARYN_EFFECT_RENDER_PROGRAM);
}

} // namespace kernelbench
