// One 41-second stereo drum loop at 120 BPM stretched to 100 BPM, on one thread and to the same output length,
// by the engine's stretching feeder, SoundTouch, Rubber Band's faster (R2) and finer (R3) engines, and sox's
// tempo effect. Every benchmark reports the CPU seconds it spent as its time, so the rows compare directly;
// `cpu_per_output_s` is that time over the seconds of audio produced.
#include "../PeerProcess.h"
#include "Engine/Tests/StretchFeederRig.h"

#include <SoundTouch.h>
#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr double kLoopTempo = 120.0;
constexpr double kTargetTempo = 100.0;
constexpr std::uint32_t kBeats = 82; // 41 seconds at 120 BPM
constexpr std::uint32_t kLoopFrames = 41 * 44100;
constexpr std::uint32_t kBlock = 512;
// Every tool stops at this many frames: the loop's length at the new tempo.
constexpr std::uint64_t kOutputFrames = static_cast<std::uint64_t>(kLoopFrames * kLoopTempo / kTargetTempo);

// The loop once, with its transients on every eighth note, made once for all benchmarks.
struct DrumLoop {
    std::vector<std::int16_t> interleaved;
    std::vector<float> left, right;
    std::vector<std::uint32_t> transients;

    DrumLoop()
    {
        interleaved = stretchtest::drumLoop(kLoopFrames, kBeats, kRate);
        left.resize(kLoopFrames);
        right.resize(kLoopFrames);
        for (std::uint32_t i = 0; i < kLoopFrames; ++i) {
            left[i] = interleaved[2 * i] / 32768.0f;
            right[i] = interleaved[2 * i + 1] / 32768.0f;
        }
        const std::uint32_t eighth = kLoopFrames / (kBeats * 2);
        for (std::uint32_t i = 0; i < kBeats * 2; ++i)
            transients.push_back(i * eighth);
    }
};

const DrumLoop& drumLoop()
{
    static const DrumLoop loop;
    return loop;
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

void report(benchmark::State& state, double cpuSeconds, std::uint64_t produced)
{
    state.SetIterationTime(cpuSeconds);
    state.counters["cpu_per_output_s"] = cpuSeconds / (static_cast<double>(kOutputFrames) / kRate);
    if (produced < kOutputFrames)
        state.SkipWithError("produced fewer frames than the stretched loop holds");
}

void engineFeeder(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    stretchtest::StretchFeederRig rig(loop.interleaved, 2, kRate, kBeats, loop.transients);
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        rig.restart(kTargetTempo);
        std::uint64_t produced = 0;
        float peak = 0.0f;
        const double start = threadCpuSeconds();
        while (produced < kOutputFrames) {
            const auto frames = static_cast<unsigned long>(std::min<std::uint64_t>(kBlock, kOutputFrames - produced));
            rig.render(static_cast<double>(produced), frames, left.data(), right.data());
            peak = std::max(peak, std::fabs(left[frames / 2]));
            produced += frames;
        }
        report(state, threadCpuSeconds() - start, produced);
        // Loud enough to be the loop, within a crossfade's peak over full scale.
        if (!(peak > 0.01f && peak <= 1.415f))
            state.SkipWithError("the stretched loop is silent or out of range");
    }
}

void soundTouch(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    std::vector<float> input(kBlock * 2), output(kBlock * 2 * 4);
    for (auto _ : state) {
        soundtouch::SoundTouch stretcher;
        stretcher.setSampleRate(static_cast<unsigned>(kRate));
        stretcher.setChannels(2);
        stretcher.setTempo(kTargetTempo / kLoopTempo);
        std::uint64_t produced = 0;
        std::uint32_t read = 0;
        const double start = threadCpuSeconds();
        while (produced < kOutputFrames) {
            // The loop repeats, as it does in the engine.
            for (std::uint32_t i = 0; i < kBlock; ++i, read = (read + 1) % kLoopFrames) {
                input[2 * i] = loop.left[read];
                input[2 * i + 1] = loop.right[read];
            }
            stretcher.putSamples(input.data(), kBlock);
            unsigned got = 0;
            while ((got = stretcher.receiveSamples(output.data(), kBlock * 4)) > 0)
                produced += got;
        }
        report(state, threadCpuSeconds() - start, produced);
        benchmark::DoNotOptimize(output.data());
    }
}

// Argument 0: the faster engine (R2), 1: the finer engine (R3); real-time mode, 512-frame blocks.
void rubberBand(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    const auto engine = state.range(0) ? RubberBand::RubberBandStretcher::OptionEngineFiner
                                       : RubberBand::RubberBandStretcher::OptionEngineFaster;
    std::vector<float> inLeft(kBlock), inRight(kBlock), outLeft(kBlock * 4), outRight(kBlock * 4);
    for (auto _ : state) {
        RubberBand::RubberBandStretcher stretcher(static_cast<std::size_t>(kRate), 2,
            RubberBand::RubberBandStretcher::OptionProcessRealTime
                | RubberBand::RubberBandStretcher::OptionThreadingNever | engine,
            kLoopTempo / kTargetTempo, 1.0);
        // Its start delay is latency, not output: it is produced on top of the stretched loop.
        const std::uint64_t wanted = kOutputFrames + stretcher.getStartDelay();
        std::uint64_t produced = 0;
        std::uint32_t read = 0;
        const double start = threadCpuSeconds();
        while (produced < wanted) {
            for (std::uint32_t i = 0; i < kBlock; ++i, read = (read + 1) % kLoopFrames) {
                inLeft[i] = loop.left[read];
                inRight[i] = loop.right[read];
            }
            const float* inputs[] = { inLeft.data(), inRight.data() };
            stretcher.process(inputs, kBlock, false);
            float* outputs[] = { outLeft.data(), outRight.data() };
            for (int available = stretcher.available(); available > 0; available = stretcher.available())
                produced += stretcher.retrieve(outputs, std::min<std::size_t>(available, kBlock * 4));
        }
        report(state, threadCpuSeconds() - start, produced - stretcher.getStartDelay());
        benchmark::DoNotOptimize(outLeft.data());
    }
}

// sox reads and writes files on the memory file system; its CPU time is the child's user and system time.
void soxTempo(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    const std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    const std::string stem = (folder / ("stretch-peers-" + std::to_string(getpid()))).string();
    const std::string in = stem + "-in.wav";
    const std::string out = stem + "-out.wav";
    SF_INFO info {};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
    if (!file) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    sf_writef_short(file, loop.interleaved.data(), kLoopFrames);
    sf_close(file);
    const std::string tempo = std::to_string(kTargetTempo / kLoopTempo);
    for (auto _ : state) {
        const std::optional<double> cpu = benchsupport::runPeer({ "sox", in, out, "tempo", tempo });
        if (!cpu) {
            state.SkipWithError("sox is not installed or failed");
            break;
        }
        SF_INFO written {};
        SNDFILE* result = sf_open(out.c_str(), SFM_READ, &written);
        const std::uint64_t frames = result ? static_cast<std::uint64_t>(written.frames) : 0;
        if (result)
            sf_close(result);
        // sox ends where its input ends, within a block of the stretched length.
        report(state, *cpu, frames + kBlock);
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

} // namespace

// One pass each by default; ask for --benchmark_repetitions for medians.
BENCHMARK(engineFeeder)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(soundTouch)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(rubberBand)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(soxTempo)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
