#pragma once
// What the effect kernels' benchmarks share: stereo blocks of 64, 512 and 4096
// frames at 48 kHz on a busy signal and on silence, in the render threads'
// floating-point mode (denormals flushed) and, for silence, also without it;
// and a minute of the busy signal beside a sox or ffmpeg process doing
// comparable work. The peers run as whole processes over a one-minute file on
// a RAM disk, so their start-up and file reading are a small share; both sides
// are CPU seconds, and "peer_over_kernel" is the peer's time over the kernel's
// from the same run.
#include "PeerProcess.h"
#include "PeerSignalFile.h"

#include "Audio/RealtimeThread.h"
#include "Harnix/CBasicFX.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace kernelbench {

constexpr float kRate = 48000.0f;
constexpr std::size_t kMinute = 60 * 48000;

using Factory = std::unique_ptr<CBasicFX> (*)();
// One channel of the busy signal a benchmark program plays.
using BusySignal = std::vector<float> (*)(std::size_t frames, int channel);

// The make-up of a busy signal: a low and a high tone and hiss, their sum swinging between a loud
// and a quiet level every quarter second; each channel's hiss starts from seed + channel.
struct BusyMix {
    unsigned seed;
    float loud;
    float quiet;
    float lowFrequency;
    float lowLevel;
    float highFrequency;
    float highLevel;
    float noiseLevel;
};

inline std::vector<float> MakeBusySignal(const BusyMix& mix, std::size_t frames, int channel)
{
    std::vector<float> signal(frames);
    unsigned state = mix.seed + unsigned(channel);
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const float t = float(i) / kRate;
        const float level = (i / 12000) % 2 ? mix.loud : mix.quiet;
        const float noise = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
        signal[i] = level
            * (mix.lowLevel * std::sin(2.0f * std::numbers::pi_v<float> * mix.lowFrequency * t)
                + mix.highLevel * std::sin(2.0f * std::numbers::pi_v<float> * mix.highFrequency * t)
                + mix.noiseLevel * noise);
    }
    return signal;
}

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
inline void Blocks(benchmark::State& state, Factory make, BusySignal busy)
{
    const auto block = static_cast<std::size_t>(state.range(0));
    const Signal signal = static_cast<Signal>(state.range(1));
    const bool silent = signal != kBusy;
    const FloatingPointMode mode(signal != kSilenceWithDenormals);
    const std::size_t length = 2 * static_cast<std::size_t>(kRate);
    std::vector<float> left = silent ? std::vector<float>(length) : busy(length, 0);
    std::vector<float> right = silent ? std::vector<float>(length) : busy(length, 1);
    std::vector<float> outLeft(length), outRight(length);
    std::unique_ptr<CBasicFX> kernel = make();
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

inline void BlockArgs(benchmark::internal::Benchmark* b)
{
    for (long signal : { kBusy, kSilence, kSilenceWithDenormals })
        for (long block : { 64, 512, 4096 })
            b->Args({ block, signal });
}

// The busy minute as a stereo float file on a RAM disk, written once per process and removed at its end.
inline const std::string& MinuteFile(BusySignal busy)
{
    static const benchsupport::PeerSignalFile file("kernel-peer", busy(kMinute, 0), busy(kMinute, 1), int(kRate));
    return file.path();
}

// CPU seconds of the kernel over the minute in 512-frame blocks.
inline double KernelMinute(Factory make, BusySignal busy)
{
    static std::vector<float> left = busy(kMinute, 0), right = busy(kMinute, 1);
    static std::vector<float> outLeft(kMinute), outRight(kMinute);
    std::unique_ptr<CBasicFX> kernel = make();
    const FloatingPointMode mode(true);
    const double start = benchsupport::threadCpuSeconds();
    for (std::size_t at = 0; at < kMinute; at += 512)
        Run(*kernel, left, right, outLeft, outRight, at, std::min<std::size_t>(512, kMinute - at));
    return benchsupport::threadCpuSeconds() - start;
}

// The kernel over the minute, then the peer over the same minute ("IN" stands for the file); the
// iteration time is the peer's.
inline void BesidePeer(benchmark::State& state, Factory make, BusySignal busy, std::vector<std::string> peer)
{
    const std::string& file = MinuteFile(busy);
    if (file.empty()) {
        state.SkipWithError("cannot write the signal file");
        return;
    }
    for (std::string& word : peer)
        if (word == "IN")
            word = file;
    for (auto _ : state) {
        const double kernel = KernelMinute(make, busy);
        const std::optional<double> cpu = benchsupport::runPeer(peer);
        if (!cpu) {
            const std::string why = peer[0] + " is not installed or failed";
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(*cpu);
        state.counters["kernel_cpu_per_audio_s"] = kernel / 60.0;
        state.counters["peer_cpu_per_audio_s"] = *cpu / 60.0;
        state.counters["peer_over_kernel"] = *cpu / kernel;
    }
}

inline std::vector<std::string> Ffmpeg(const std::string& filter)
{
    return { "ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", "IN", "-af", filter, "-f", "null",
        "-" };
}

} // namespace kernelbench
