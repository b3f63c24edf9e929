// From "loop selected" to the first stretched buffer ready, on the road the tagging application takes
// (LoopRoad.h), for a tagged 41 s drum loop, the same loop untagged (its beats estimated and its transients
// found first) and a tagged 410 s loop, all 16-bit stereo at 44.1 kHz and 120 BPM, played at 100 BPM:
// - warm: in this process, whose engine and track are made and whose libraries are loaded; the file is in
//   the page cache, but the media manager reads it again each time. Time: wall seconds; `cpu_ms` the
//   thread's processor time, and the steps' times beside.
// - fresh: in a process of its own (tessaryn-loop-stretch ready), from the moment it is started (so with the
//   program's loading, its libraries' and the engine's making) to its first stretched buffer. Time: wall
//   seconds to that moment; `cpu_ms` the process's processor time until then.
// And the whole job as processes on every side: our program (loop selected, stretched for one pass, written
// as a 16-bit WAV file; the engine's code linked into it, as a program of one job has it) beside the
// soundstretch program and sox's tempo effect doing the same to the same samples (a WAV file: the untagged
// row's own input, the tagged rows' samples), run in turn. The peers analyse as they stretch, so the untagged
// row, whose transients are found first, is the one like them. Time: our processor seconds; each peer's
// (`soundstretch_cpu_s`, `sox_cpu_s`) and theirs over ours (the median of each turn's), every side's peak
// memory, and the machine's load average as the runs end; beside them a `cp` of the loop's file, the floor of
// any program that reads it and writes as much (`cp_cpu_s`, and ours over it, `cpu_over_cp_x`).
// Every benchmark first checks that the pass its road starts is the loop at the play tempo (its length, and
// its attacks on the eighth notes of 100 BPM), and ends the program when it is not; the peers' files are
// checked alike (to within their last block, and as closely as a peer's attacks are judged, which a loop
// repeated unstretched does not meet), and the copy against the loop's file. The first benchmark runs every
// check on short loops.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sndfile.h>

#include "Engine/Tests/StretchFeederRig.h"
#include "LoopRoad.h"
#include "PeerProcess.h"
#include "SavedFileCheck.h"
#include "StretchCheck.h"
#include "TestSupport/TemporaryDirectory.h"

namespace {

// The last two are the short loops each benchmark's check also runs on, first of all.
enum Material { kTagged41, kUntagged41, kTagged410, kTagged4, kUntagged4 };

std::uint32_t secondsOf(Material material)
{
    return material == kTagged410 ? 410 : material == kTagged4 || material == kUntagged4 ? 4 : 41;
}

bool untagged(Material material) { return material == kUntagged41 || material == kUntagged4; }

// One pass of the loop at the play tempo: its frames, and its eighth notes, each with an attack.
std::size_t stretchedFrames(Material material)
{
    return std::size_t(
        std::llround(secondsOf(material) * loopready::kRate * loopready::kLoopTempo / loopready::kPlayTempo));
}
std::size_t eighthsOf(Material material) { return std::size_t(secondsOf(material) * loopready::kLoopTempo / 30.0); }

// The loops, written once. The hats of the drum loop are in opposite phase on its two channels; these files
// carry its left channel on both, so that a mono sum, which detection hears, still holds them.
class Loops {
public:
    static Loops& shared()
    {
        static Loops loops;
        return loops;
    }

    const std::filesystem::path& file(Material material)
    {
        make(secondsOf(material));
        return untagged(material) ? m_wave[secondsOf(material)] : m_tagged[secondsOf(material)];
    }
    // The same samples without tags, for the peer.
    const std::filesystem::path& wave(Material material)
    {
        make(secondsOf(material));
        return m_wave[secondsOf(material)];
    }
    std::filesystem::path scratch(const std::string& name) const { return m_folder / name; }

private:
    void make(std::uint32_t seconds)
    {
        if (!m_tagged[seconds].empty())
            return;
        const auto frames = std::uint32_t(seconds * loopready::kRate);
        const auto beats = std::uint32_t(seconds * loopready::kLoopTempo / 60.0);
        std::vector<std::int16_t> samples = stretchtest::drumLoop(frames, beats, loopready::kRate);
        for (std::uint32_t i = 0; i < frames; ++i)
            samples[2 * i + 1] = samples[2 * i];
        std::vector<std::uint32_t> eighths;
        for (std::uint32_t i = 0; i < beats * 2; ++i)
            eighths.push_back(std::uint32_t(std::uint64_t(i) * frames / (beats * 2)));
        m_tagged[seconds] = m_folder / ("drums" + std::to_string(seconds) + ".aif");
        stretchtest::writeLoopFile(m_tagged[seconds], samples, {}, 2, loopready::kRate, beats, eighths);
        m_wave[seconds] = m_folder / ("drums" + std::to_string(seconds) + ".wav");
        SF_INFO info {};
        info.samplerate = int(loopready::kRate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(m_wave[seconds].c_str(), SFM_WRITE, &info);
        if (!file)
            std::abort();
        sf_writef_short(file, samples.data(), frames);
        sf_close(file);
    }

    testsupport::TemporaryDirectory m_folder;
    std::filesystem::path m_tagged[411];
    std::filesystem::path m_wave[411];
};

Material materialOf(const benchmark::State& state) { return Material(state.range(0)); }

void checkReady(benchmark::State& state, const loopready::RoadTimes& times)
{
    if (!times.stretched)
        state.SkipWithError("the loop does not play stretched");
    else if (!(times.peak > 0.01f && times.peak <= 1.415f))
        state.SkipWithError("the first buffer is silent or out of range");
}

loopready::Road& warmRoad()
{
    static loopready::Road road;
    return road;
}

// ---- What each benchmark checks first: the stretched pass its road starts is the loop at the play tempo ----

// The warm road's pass, in this process.
std::string warmFault(Material material)
{
    loopready::Road& road = warmRoad();
    std::vector<float> left, right;
    try {
        if (!road.select(Loops::shared().file(material)).stretched)
            return "the loop does not play stretched";
        road.renderPass(left, right);
    } catch (const std::exception& failure) {
        return failure.what();
    }
    road.release();
    return benchsupport::stretchedLoopFault(left, loopready::kRate, eighthsOf(material), stretchedFrames(material));
}

// The fresh process's pass: it goes on from its first buffer to write the pass.
std::string freshFault(Material material)
{
    const std::string out = Loops::shared().scratch("ready.wav").string();
    std::string printed;
    if (!benchsupport::timePeer(
            { TESSARYN_LOOP_STRETCH_PROGRAM, "ready", Loops::shared().file(material).string(), out }, printed)
        || printed.find("stretched=1") == std::string::npos)
        return "the loop-stretch program failed or did not stretch";
    return benchsupport::stretchedLoopFileFault(out, eighthsOf(material), stretchedFrames(material));
}

// The whole job's file.
std::string programFault(Material material)
{
    const std::string out = Loops::shared().scratch("check.wav").string();
    if (!benchsupport::timePeer(
            { TESSARYN_LOOP_STRETCH_PROGRAM, "stretch", Loops::shared().file(material).string(), out }))
        return "the loop-stretch program failed";
    return benchsupport::stretchedLoopFileFault(out, eighthsOf(material), stretchedFrames(material));
}

// The peers' command lines: soundstretch and sox's tempo effect stretching the loop's samples (a WAV file) from
// 120 to 100 BPM into `out`, and cp copying the loop's file, the floor of any program that reads it and writes
// as much.
std::vector<std::string> soundstretchWords(Material material, const std::string& out)
{
    const std::string percent
        = "-tempo=" + std::to_string((loopready::kPlayTempo / loopready::kLoopTempo - 1.0) * 100.0);
    return { "soundstretch", Loops::shared().wave(material).string(), out, percent };
}
std::vector<std::string> soxWords(Material material, const std::string& out)
{
    return { "sox", Loops::shared().wave(material).string(), out, "tempo",
        std::to_string(loopready::kPlayTempo / loopready::kLoopTempo) };
}
std::vector<std::string> copyWords(Material material, const std::string& out)
{
    return { "cp", Loops::shared().file(material).string(), out };
}

// What is wrong with the peers' files: each stretch must be the loop at the play tempo, to within a peer's
// last block and as closely as a peer's attacks are judged (a loop repeated unstretched is not); the copy must
// be the loop's file.
std::string peersFault(
    Material material, const std::string& soundstretch, const std::string& sox, const std::string& copy)
{
    constexpr std::size_t kLastBlock = 8192;
    std::string fault = benchsupport::stretchedLoopFileFault(
        soundstretch, eighthsOf(material), stretchedFrames(material), kLastBlock, benchsupport::kPeerStretch);
    if (!fault.empty())
        return "soundstretch: " + fault;
    fault = benchsupport::stretchedLoopFileFault(
        sox, eighthsOf(material), stretchedFrames(material), kLastBlock, benchsupport::kPeerStretch);
    if (!fault.empty())
        return "sox: " + fault;
    fault = benchsupport::copyFault(copy, Loops::shared().file(material));
    return fault.empty() ? fault : "cp: " + fault;
}

// The peers run once on the material, and their files judged.
std::string peersRunFault(Material material)
{
    Loops& loops = Loops::shared();
    const std::string soundstretch = loops.scratch("soundstretch-check.wav").string();
    const std::string sox = loops.scratch("sox-check.wav").string();
    const std::string copy = loops.scratch("copy-check").string();
    if (!benchsupport::timePeer(soundstretchWords(material, soundstretch))
        || !benchsupport::timePeer(soxWords(material, sox)) || !benchsupport::timePeer(copyWords(material, copy)))
        return "soundstretch, sox or cp is not installed or failed";
    return peersFault(material, soundstretch, sox, copy);
}

// Every check on short loops, tagged and untagged, so that the suite's run of this first benchmark finds a
// road that does not stretch.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state)
        for (const Material material : { kTagged4, kUntagged4 }) {
            const std::string which = untagged(material) ? " (untagged)" : " (tagged)";
            benchsupport::requireOutput(warmFault(material), ("LoopSelectedToReadyWarm" + which).c_str());
            benchsupport::requireOutput(freshFault(material), ("LoopSelectedToReadyFresh" + which).c_str());
            benchsupport::requireOutput(programFault(material), ("StretchedToFileBesidePeers" + which).c_str());
            benchsupport::requireOutput(peersRunFault(material), ("StretchedToFileBesidePeers" + which).c_str());
        }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The benchmarks ----

void LoopSelectedToReadyWarm(benchmark::State& state)
{
    const std::filesystem::path& path = Loops::shared().file(materialOf(state));
    benchsupport::requireOutput(warmFault(materialOf(state)), "LoopSelectedToReadyWarm");
    loopready::Road* road = &warmRoad();
    // Once before timing, so that what a first use of each step makes is made.
    road->select(path);
    loopready::RoadTimes sum;
    for (auto _ : state) {
        road->release();
        const loopready::RoadTimes times = road->select(path);
        state.SetIterationTime(times.wall);
        checkReady(state, times);
        sum.cpu += times.cpu;
        sum.read += times.read;
        sum.detect += times.detect;
        sum.feeder += times.feeder;
        sum.firstBuffer += times.firstBuffer;
    }
    road->release();
    const double n = double(state.iterations()) / 1000.0;
    state.counters["cpu_ms"] = sum.cpu / n;
    state.counters["read_ms"] = sum.read / n;
    state.counters["detect_ms"] = sum.detect / n;
    state.counters["feeder_ms"] = sum.feeder / n;
    state.counters["first_buffer_ms"] = sum.firstBuffer / n;
}
BENCHMARK(LoopSelectedToReadyWarm)
    ->ArgName("tagged41_untagged41_tagged410")
    ->Arg(kTagged41)
    ->Arg(kUntagged41)
    ->Arg(kTagged410)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void LoopSelectedToReadyFresh(benchmark::State& state)
{
    const std::filesystem::path& path = Loops::shared().file(materialOf(state));
    benchsupport::requireOutput(freshFault(materialOf(state)), "LoopSelectedToReadyFresh");
    double cpu = 0.0, road = 0.0;
    for (auto _ : state) {
        std::string printed;
        const std::optional<benchsupport::PeerTimes> times
            = benchsupport::timePeer({ TESSARYN_LOOP_STRETCH_PROGRAM, "ready", path.string() }, printed);
        long long readyNs = 0;
        double processCpu = 0.0, roadSeconds = 0.0;
        int stretched = 0;
        if (!times
            || std::sscanf(printed.c_str(), "ready_ns=%lld cpu_s=%lf road_s=%lf stretched=%d", &readyNs, &processCpu,
                   &roadSeconds, &stretched)
                != 4
            || !stretched) {
            state.SkipWithError("the loop-stretch program failed");
            return;
        }
        state.SetIterationTime(double(readyNs - times->startNs) * 1e-9);
        cpu += processCpu;
        road += roadSeconds;
    }
    const double n = double(state.iterations()) / 1000.0;
    state.counters["cpu_ms"] = cpu / n;
    state.counters["road_ms"] = road / n;
}
BENCHMARK(LoopSelectedToReadyFresh)
    ->ArgName("tagged41_untagged41_tagged410")
    ->Arg(kTagged41)
    ->Arg(kUntagged41)
    ->Arg(kTagged410)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void StretchedToFileBesidePeers(benchmark::State& state)
{
    const Material material = materialOf(state);
    benchsupport::requireOutput(programFault(material), "StretchedToFileBesidePeers");
    Loops& loops = Loops::shared();
    const std::string ours = loops.scratch("ours.wav").string();
    const std::string soundstretch = loops.scratch("soundstretch.wav").string();
    const std::string sox = loops.scratch("sox.wav").string();
    const std::string copy = loops.scratch("copy").string();
    const std::vector<std::string> ourWords { TESSARYN_LOOP_STRETCH_PROGRAM, "stretch", loops.file(material).string(),
        ours };
    const std::vector<std::string> soundstretchRun = soundstretchWords(material, soundstretch);
    const std::vector<std::string> soxRun = soxWords(material, sox);
    const std::vector<std::string> copyRun = copyWords(material, copy);
    // Each turn's own multiples: on a machine that others load, a turn's sides meet the same load. The sides
    // take turns at going first.
    std::vector<double> soundstretchTimes, soxTimes, copyTimes, soundstretchCpu, soxCpu, copyCpu;
    bool reversed = false;
    for (auto _ : state) {
        std::optional<benchsupport::PeerTimes> own, first, second, floor;
        const auto runPeers = [&] {
            first = benchsupport::timePeer(soundstretchRun);
            second = benchsupport::timePeer(soxRun);
            floor = benchsupport::timePeer(copyRun);
        };
        if (reversed)
            runPeers();
        own = benchsupport::timePeer(ourWords);
        if (!reversed)
            runPeers();
        reversed = !reversed;
        if (!first || !second || !floor) {
            state.SkipWithError("soundstretch, sox or cp is not installed or failed");
            return;
        }
        if (!own) {
            state.SkipWithError("the loop-stretch program failed");
            return;
        }
        state.SetIterationTime(own->cpu);
        soundstretchCpu.push_back(first->cpu);
        soxCpu.push_back(second->cpu);
        copyCpu.push_back(floor->cpu);
        soundstretchTimes.push_back(first->cpu / own->cpu);
        soxTimes.push_back(second->cpu / own->cpu);
        copyTimes.push_back(own->cpu / floor->cpu);
    }
    // Ours was checked whole first; the peers' last files are checked as the first benchmark checks them.
    benchsupport::requireOutput(peersFault(material, soundstretch, sox, copy), "StretchedToFileBesidePeers");
    state.counters["soundstretch_cpu_s"] = median(soundstretchCpu);
    state.counters["sox_cpu_s"] = median(soxCpu);
    state.counters["cp_cpu_s"] = median(copyCpu);
    state.counters["less_cpu_than_soundstretch_x"] = median(soundstretchTimes);
    state.counters["less_cpu_than_sox_x"] = median(soxTimes);
    state.counters["cpu_over_cp_x"] = median(copyTimes);
    double load = 0.0;
    state.counters["load_average"] = ::getloadavg(&load, 1) == 1 ? load : -1.0;
    state.counters["peak_MiB"] = benchsupport::peakMemoryMiB(ourWords).value_or(-1.0);
    state.counters["soundstretch_peak_MiB"] = benchsupport::peakMemoryMiB(soundstretchRun).value_or(-1.0);
    state.counters["sox_peak_MiB"] = benchsupport::peakMemoryMiB(soxRun).value_or(-1.0);
}
BENCHMARK(StretchedToFileBesidePeers)
    ->ArgName("tagged41_untagged41_tagged410")
    ->Arg(kTagged41)
    ->Arg(kUntagged41)
    ->Arg(kTagged410)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

} // namespace
