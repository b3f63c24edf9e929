#pragma once
// A minute of a family's signal (EffectKernels.h) through each effect kernel and
// through each of its sox and ffmpeg peers, every one as a process of its own
// that reads the same 48 kHz stereo float file and writes its result to a file
// of the same kind: for ours the render program (bench/Harnix/render), which
// runs the kernel behind the shells' input guard. Nothing is subtracted: both
// sides are the whole processes' CPU seconds (user and system, start-up and file
// work included), the least of five runs each taken in turn, and
// "peer_over_ours" above 1 means that ours costs less.
#include "EffectKernels.h"
#include "PeerProcess.h"
#include "PeerSignalFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace effectkernels {

inline constexpr std::size_t kMinute = 60 * 48000;
// Runs of each side.
inline constexpr int kRuns = 5;

inline bool IsFfmpeg(const std::vector<std::string>& peer) { return !peer.empty() && peer[0] == "ffmpeg"; }

// The peer's command line from `in` to `out`.
inline std::vector<std::string> PeerWords(
    const std::vector<std::string>& peer, const std::string& in, const std::string& out)
{
    if (IsFfmpeg(peer))
        return { "ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-filter_threads", "1", "-y", "-i", in,
            "-af", peer[1], "-c:a", "pcm_f32le", out };
    std::vector<std::string> words { "sox", "-V1", "-q", in, out };
    words.insert(words.end(), peer.begin(), peer.end());
    return words;
}

// One run's CPU time; the output is removed after it.
inline std::optional<double> TimedRun(const std::vector<std::string>& words, const std::string& out)
{
    const std::optional<double> cpu = benchsupport::runPeer(words);
    std::remove(out.c_str());
    return cpu;
}

// The family's minute as a stereo float file on a RAM disk, written once per program and removed at its end.
inline const std::string& MinuteFile(const Family& family)
{
    static std::map<std::string, std::unique_ptr<benchsupport::PeerSignalFile>> files;
    std::unique_ptr<benchsupport::PeerSignalFile>& file = files[family.name];
    if (!file)
        file = std::make_unique<benchsupport::PeerSignalFile>(std::string(family.name) + "-minute",
            family.signal(kMinute, 0), family.signal(kMinute, 1), static_cast<int>(kRate));
    return file->path();
}

inline void Minute(benchmark::State& state, const Family& family, const Kernel& kernel,
    const std::vector<std::string>& peer, const std::string& renderProgram)
{
    const std::string& in = MinuteFile(family);
    if (in.empty()) {
        state.SkipWithError("cannot write the signal file");
        return;
    }
    const std::string out = in + ".out.wav";
    for (auto _ : state) {
        // Turn about, so that what else the machine does weighs on both alike; the least of each.
        std::optional<double> ours, theirs;
        bool failed = false;
        for (int run = 0; run < kRuns && !failed; ++run) {
            const std::optional<double> a = TimedRun({ renderProgram, kernel.name, in, out }, out);
            const std::optional<double> b = TimedRun(PeerWords(peer, in, out), out);
            if (!a) {
                state.SkipWithError("the render program failed");
                failed = true;
            } else if (!b) {
                state.SkipWithError(
                    IsFfmpeg(peer) ? "ffmpeg is not installed or failed" : "sox is not installed or failed");
                failed = true;
            } else {
                ours = ours ? std::min(*ours, *a) : *a;
                theirs = theirs ? std::min(*theirs, *b) : *b;
            }
        }
        if (failed)
            break;
        state.SetIterationTime(*ours);
        state.counters["ours_cpu_s"] = *ours;
        state.counters["peer_cpu_s"] = *theirs;
        state.counters["peer_over_ours"] = *theirs / *ours;
    }
}

// A benchmark "Minute/<kernel>/<sox or ffmpeg>" for every peer of every kernel of the family; a second peer
// of the same program is told apart by its number.
inline bool RegisterMinutes(const Family& family, const std::string& renderProgram)
{
    for (const Kernel& kernel : family.kernels) {
        int earlier[2] = { 0, 0 };
        for (const std::vector<std::string>& peer : kernel.peers) {
            const int n = ++earlier[IsFfmpeg(peer) ? 1 : 0];
            const std::string name = std::string("Minute/") + kernel.name + (IsFfmpeg(peer) ? "/ffmpeg" : "/sox")
                + (n > 1 ? std::to_string(n) : "");
            benchmark::RegisterBenchmark(name.c_str(),
                [&family, &kernel, &peer, renderProgram](
                    benchmark::State& state) { Minute(state, family, kernel, peer, renderProgram); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}

} // namespace effectkernels
