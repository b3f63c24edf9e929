#pragma once
// What the effect-kernel benchmarks share, 48 kHz stereo: a kernel declared as
// data with two settings and its peers, a block on noise or silence (no
// flush-to-zero here, so a slower silence shows denormals getting past a
// kernel's guard), and a minute of noise beside sox or ffmpeg on the same file
// in one benchmark so that the ratio comes from one run. Ours is the thread's
// CPU time in the kernel; the peer's its whole process, less the same program
// reading the file with no effect, the least of three runs each; ffmpeg reads
// the file ten times over so that its start-up does not hide the filters, and
// its cost is taken per minute.
#include "PeerProcess.h"
#include "PeerSignalFile.h"

#include "Harnix/CBasicFX.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kernelbench {

inline constexpr float kRate = 48000.0f;
inline constexpr std::size_t kMinute = 60 * 48000;
inline constexpr int kFfmpegMinutes = 10;

inline std::vector<float> Noise(std::size_t frames, unsigned seed) { return benchsupport::Noise(frames, seed, 0.25f); }

// A kernel; make() sets it up, design(k, n) gives it the n-th of two settings that differ, so
// that alternating them keeps its glides running.
struct Kernel {
    const char* name;
    std::function<std::unique_ptr<CBasicFX>()> make;
    std::function<void(CBasicFX&, int)> design;
    // The peers' effects: sox's after the input file, or "ffmpeg" and one filter graph.
    std::vector<std::vector<std::string>> peers;
};

template <class K> K& As(CBasicFX& fx) { return static_cast<K&>(fx); }

template <class K> std::unique_ptr<CBasicFX> SetUpInStereo()
{
    auto kernel = std::make_unique<K>();
    kernel->Setup(2, 2);
    return kernel;
}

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

inline std::unique_ptr<CBasicFX> Made(const Kernel& k)
{
    std::unique_ptr<CBasicFX> kernel = k.make();
    k.design(*kernel, 0);
    return kernel;
}

// Arguments: block frames, silence (1) or noise (0), settings changed at every block (1) or held (0).
inline void Block(benchmark::State& state, const Kernel& k)
{
    const auto frames = static_cast<std::size_t>(state.range(0));
    const bool silent = state.range(1) != 0, changed = state.range(2) != 0;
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

// A minute of stereo noise as a float WAV file, written once for all the peers and removed
// when the program ends.
inline const std::string& NoiseFile()
{
    static const benchsupport::PeerSignalFile file(
        "kernel-peer", Noise(kMinute, 1), Noise(kMinute, 2), static_cast<int>(kRate));
    return file.path();
}

inline bool IsFfmpeg(const std::vector<std::string>& peer) { return !peer.empty() && peer[0] == "ffmpeg"; }

inline std::optional<double> RunPeer(const std::vector<std::string>& effects)
{
    if (IsFfmpeg(effects)) {
        std::vector<std::string> words { "ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-filter_threads",
            "1", "-stream_loop", std::to_string(kFfmpegMinutes - 1), "-i", NoiseFile() };
        if (effects.size() > 1)
            words.insert(words.end(), { "-af", effects[1] });
        words.insert(words.end(), { "-f", "null", "-" });
        return benchsupport::runPeer(words);
    }
    std::vector<std::string> words { "sox", "-V1", "-q", NoiseFile(), "-n" };
    words.insert(words.end(), effects.begin(), effects.end());
    return benchsupport::runPeer(words);
}

// The least of three runs, as the machine may be busy with other work.
inline std::optional<double> BestPeer(const std::vector<std::string>& effects)
{
    std::optional<double> best;
    for (int i = 0; i < 3; ++i)
        if (std::optional<double> cpu = RunPeer(effects))
            best = best ? std::min(*best, *cpu) : *cpu;
    return best;
}

// The program's cost of reading the file with no effect, measured once per program.
inline std::optional<double> Baseline(bool ffmpeg)
{
    static std::map<bool, std::optional<double>> baselines;
    if (!baselines.contains(ffmpeg))
        baselines[ffmpeg] = BestPeer(ffmpeg ? std::vector<std::string> { "ffmpeg" } : std::vector<std::string> {});
    return baselines[ffmpeg];
}

inline void Minute(benchmark::State& state, const Kernel& k, const std::vector<std::string>& peer)
{
    if (NoiseFile().empty()) {
        state.SkipWithError("cannot write the noise file");
        return;
    }
    const bool ffmpeg = IsFfmpeg(peer);
    const double minutes = ffmpeg ? kFfmpegMinutes : 1;
    Stereo minute(kMinute, false);
    for (auto _ : state) {
        std::unique_ptr<CBasicFX> kernel = Made(k);
        const double start = benchsupport::threadCpuSeconds();
        for (std::size_t at = 0; at < kMinute; at += 512)
            minute.Run(*kernel, at, std::min<std::size_t>(512, kMinute - at), long(at));
        const double ours = benchsupport::threadCpuSeconds() - start;
        const std::optional<double> theirs = BestPeer(peer), baseline = Baseline(ffmpeg);
        if (!theirs || !baseline) {
            state.SkipWithError(ffmpeg ? "ffmpeg is not installed or failed" : "sox is not installed or failed");
            break;
        }
        state.SetIterationTime(ours);
        state.counters["ours_cpu_s"] = ours;
        // The peer's figures per minute of audio.
        state.counters["peer_cpu_s"] = *theirs / minutes;
        state.counters["peer_reading_cpu_s"] = *baseline / minutes;
        state.counters["peer_over_ours"] = std::max(0.0, *theirs - *baseline) / minutes / ours;
    }
}

// Registers a block benchmark per kernel (64, 512 and 4096 frames; noise and silence; held
// and changed settings) and a minute beside each of its peers.
inline bool Register(const std::vector<const Kernel*>& kernels, const char* blockArgument = "changed")
{
    for (const Kernel* each : kernels) {
        const Kernel& k = *each;
        benchmark::RegisterBenchmark(
            (std::string("Block/") + k.name).c_str(), [&k](benchmark::State& state) { Block(state, k); })
            ->ArgsProduct({ { 64, 512, 4096 }, { 0, 1 }, { 0, 1 } })
            ->ArgNames({ "frames", "silence", blockArgument })
            ->MinTime(0.1);
        int earlier[2] = { 0, 0 };
        for (const std::vector<std::string>& peer : k.peers) {
            // A second peer of the same program is told apart by its number.
            const int n = ++earlier[IsFfmpeg(peer) ? 1 : 0];
            const std::string name = std::string("Minute/") + k.name + (IsFfmpeg(peer) ? "/ffmpeg" : "/sox")
                + (n > 1 ? std::to_string(n) : "");
            benchmark::RegisterBenchmark(name.c_str(), [&k, &peer](benchmark::State& state) { Minute(state, k, peer); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}

} // namespace kernelbench
