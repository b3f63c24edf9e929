#pragma once
// A minute of a family's signal (EffectKernels.h) through each effect kernel and
// through each of its sox and ffmpeg peers, every one as a process of its own
// that reads the same 48 kHz stereo float file and writes its result to a file
// of the same kind: for ours the render program (bench/Harnix/render), which
// runs the kernel behind the shells' input guard. Nothing is subtracted: both
// sides are the whole processes' CPU seconds (user and system, start-up and file
// work included), the least of five runs each taken in turn (each side going
// first every other run), and "peer_over_ours" above 1 means that ours costs
// less; the machine's load average as the runs end beside it. Each minute first checks
// the outputs (MinuteFault) and ends the program when one is not the effect's
// work; the first benchmark of each family's program checks every kernel and
// peer on a quarter of a second.
#include "EffectKernels.h"
#include "OutputCheck.h"
#include "PeerProcess.h"
#include "PeerSignalFile.h"
#include "SoundFileSamples.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The kernel over the family's signal in this process, as the render program hands it blocks: each
// channel's output, interleaved.
inline std::vector<float> RenderedHere(const Family& family, const Kernel& k, std::size_t frames)
{
    constexpr std::size_t kBlock = 512;
    std::vector<float> in[2] = { family.signal(frames, 0), family.signal(frames, 1) };
    std::vector<float> out[2] = { std::vector<float>(frames), std::vector<float>(frames) };
    const auto descriptor = [](std::vector<float>& samples, std::size_t at, std::size_t n) {
        SDXfer d;
        d.samples = samples.data() + at;
        d.frames = static_cast<std::int32_t>(n);
        return d;
    };
    std::vector<std::unique_ptr<CBasicFX>> kernels;
    for (int c = 0; c < (k.channels == 2 ? 1 : 2); ++c)
        kernels.push_back(Made(k));
    for (std::size_t at = 0; at < frames; at += kBlock) {
        const std::size_t n = std::min(kBlock, frames - at);
        if (k.channels == 2) {
            SDXfer inputs[4] = { descriptor(in[0], at, n), descriptor(in[1], at, n), descriptor(in[0], at, n),
                descriptor(in[1], at, n) };
            SDXfer outputs[2] = { descriptor(out[0], at, n), descriptor(out[1], at, n) };
            kernels[0]->Process(inputs, outputs, long(at));
        } else {
            for (int c = 0; c < 2; ++c) {
                SDXfer inputs[2] = { descriptor(in[c], at, n), descriptor(in[c], at, n) };
                SDXfer output = descriptor(out[c], at, n);
                kernels[std::size_t(c)]->Process(inputs, &output, long(at));
            }
        }
    }
    std::vector<float> interleaved(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = out[0][i];
        interleaved[2 * i + 1] = out[1][i];
    }
    return interleaved;
}

// The root mean square of a - b over their common length (b empty: of a).
inline double RmsOf(const std::vector<float>& a, const std::vector<float>& b = {})
{
    const std::size_t n = b.empty() ? a.size() : std::min(a.size(), b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - (b.empty() ? 0.0 : double(b[i]));
        sum += d * d;
    }
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// What is wrong with an effect's output file beside its input: empty when it can be read, holds the input's
// frames (a peer may add a tail, or leave out its latency: `peer`, at least half of them), is finite, and
// differs from the input by more than a thousandth of the input's level, as every effect here does at the
// setting it runs with, and as a copy never does; but for a meter (`copies`), which passes its input on as
// it is.
inline std::string ChangedFault(
    const std::string& out, const std::vector<float>& input, std::size_t frames, bool peer, bool copies)
{
    std::vector<float> samples;
    int channels = 0;
    double rate = 0.0;
    if (!benchsupport::readSoundFile(out, samples, channels, rate))
        return "cannot read its output";
    const std::size_t held = samples.size() / std::size_t(std::max(channels, 1));
    if (channels != 2 || held < (peer ? frames / 2 : frames))
        return "its output holds " + std::to_string(held) + " frames of " + std::to_string(channels) + " channels, not "
            + std::to_string(frames) + " of 2";
    samples.resize(std::min(samples.size(), 2 * frames));
    if (!std::all_of(samples.begin(), samples.end(), [](float v) { return std::isfinite(v); }))
        return "its output is not finite";
    const std::vector<float> heard(input.begin(), input.begin() + std::ptrdiff_t(samples.size()));
    if (copies)
        return RmsOf(samples, heard) <= 1e-6 * RmsOf(heard) ? std::string() : "it changes what it should pass on";
    if (!(RmsOf(samples, heard) > 1e-3 * RmsOf(heard)))
        return "its output is its input";
    return {};
}

// What is wrong with the kernel's and the peer's outputs over `frames` of the family's signal in the file
// `in`: each must be changed from the input (ChangedFault), and ours must be the kernel's own work, the
// render program's file as the kernel renders the same samples in this process, to within a thousandth of
// its level.
inline std::string MinuteFault(const Family& family, const Kernel& kernel, const std::vector<std::string>& peer,
    const std::string& renderProgram, const std::string& in, std::size_t frames)
{
    const std::string out = in + ".check.wav";
    std::vector<float> input(2 * frames);
    const std::vector<float> left = family.signal(frames, 0), right = family.signal(frames, 1);
    for (std::size_t i = 0; i < frames; ++i) {
        input[2 * i] = left[i];
        input[2 * i + 1] = right[i];
    }
    if (!benchsupport::runPeer({ renderProgram, kernel.name, in, out }))
        return "the render program failed";
    std::string fault = ChangedFault(out, input, frames, false, kernel.copies);
    if (fault.empty()) {
        std::vector<float> ours;
        int channels = 0;
        double rate = 0.0;
        benchsupport::readSoundFile(out, ours, channels, rate);
        const std::vector<float> here = RenderedHere(family, kernel, frames);
        if (!(RmsOf(ours, here) <= 1e-3 * RmsOf(here)))
            fault = "the render program's output is not the kernel's";
    }
    std::remove(out.c_str());
    if (!fault.empty())
        return "ours: " + fault;
    if (!benchsupport::runPeer(PeerWords(peer, in, out)))
        return {}; // a missing peer is reported by the benchmark itself
    fault = ChangedFault(out, input, frames, true, kernel.copies);
    std::remove(out.c_str());
    return fault.empty() ? fault : peer[0] + ": " + fault;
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
    benchsupport::requireOutput(
        MinuteFault(family, kernel, peer, renderProgram, in, kMinute), (std::string("Minute/") + kernel.name).c_str());
    for (auto _ : state) {
        // Turn about, so that what else the machine does weighs on both alike; the least of each.
        std::optional<double> ours, theirs;
        bool failed = false;
        for (int run = 0; run < kRuns && !failed; ++run) {
            // Each side goes first every other run.
            std::optional<double> a, b;
            if (run % 2)
                b = TimedRun(PeerWords(peer, in, out), out);
            a = TimedRun({ renderProgram, kernel.name, in, out }, out);
            if (!(run % 2))
                b = TimedRun(PeerWords(peer, in, out), out);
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
        double load = 0.0;
        state.counters["load_average"] = ::getloadavg(&load, 1) == 1 ? load : -1.0;
    }
}

// A benchmark that checks every kernel's and peer's output (MinuteFault) on half a second of the
// family's signal; registered first, so that the suite's run of each program's first benchmark checks them.
inline bool RegisterOutputCheck(const Family& family, const std::string& renderProgram)
{
    static std::vector<const Family*> checked;
    if (std::find(checked.begin(), checked.end(), &family) != checked.end())
        return true;
    checked.push_back(&family);
    benchmark::RegisterBenchmark("OutputsAreTheWorkMeasured",
        [&family, renderProgram](benchmark::State& state) {
            constexpr std::size_t kFrames = 24000; // half a second: the busy signals swing every quarter
            const benchsupport::PeerSignalFile file(std::string(family.name) + "-check", family.signal(kFrames, 0),
                family.signal(kFrames, 1), static_cast<int>(kRate));
            for (auto _ : state)
                for (const Kernel& kernel : family.kernels)
                    for (const std::vector<std::string>& peer : kernel.peers)
                        benchsupport::requireOutput(
                            MinuteFault(family, kernel, peer, renderProgram, file.path(), kFrames),
                            (std::string("Minute/") + kernel.name).c_str());
        })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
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
