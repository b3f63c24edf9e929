// The modulation kernels at 48 kHz stereo at their worst-case settings: per
// block of 64, 512 and 4096 frames on noise, the same on silence (the denormal
// guard should make them cost alike), and a minute of noise through each kernel
// beside its nearest sox or ffmpeg effect on the same file, as CPU seconds per
// second of audio and their ratio. The peers run as whole processes (their time
// includes reading the file; a minute keeps start-up small).
#include "PeerProcess.h"
#include "PeerSignalFile.h"

#include "Harnix/Modulation/CEnsemble.h"
#include "Harnix/Modulation/CModDelay.h"
#include "Harnix/Modulation/CPhaser.h"
#include "Harnix/Modulation/CTiskel.h"
#include "Harnix/Modulation/CTremolo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kMinute = 60 * 48000;

using benchsupport::Noise;

// Each kernel set up for two channels at its most expensive settings.
std::unique_ptr<CBasicFX> Tremolo()
{
    auto k = std::make_unique<CTremolo>();
    k->Setup(2, 2);
    k->Coefficients(100.0f, 10.0f, 30.0f, 100.0f, 90.0f, kRate);
    return k;
}
std::unique_ptr<CBasicFX> Phaser()
{
    // Twelve stages, both LFOs, envelope, colour with warmth and the feedback filter.
    auto k = std::make_unique<CPhaser>();
    k->Setup(2, 2);
    k->Coefficients(2.0f, 0.3f, 50.0f, 80.0f, 100.0f, 8000.0f, 12.0f, 50.0f, 90.0f, 70.0f, 30.0f, 1.0f, 1.0f, 6000.0f,
        200.0f, kRate);
    return k;
}
std::unique_ptr<CBasicFX> ModDelay()
{
    // Anti-pitch, true analog, feedback, both LFOs and amplitude modulation.
    auto k = std::make_unique<CModDelay>();
    k->Setup(2, 2, kRate);
    k->Coefficients(60.0f, 50.0f, 100.0f, 3.0f, 7.0f, 50.0f, 70.0f, 50.0f, 1.0f, 0.0f, 90.0f, 1.0f, 800.0f, 1200.0f,
        3.0f, 7.0f, 0.0f, kRate);
    return k;
}
std::unique_ptr<CBasicFX> Chorus()
{
    auto k = std::make_unique<CModDelay>();
    k->Setup(2, 2, kRate);
    k->Coefficients(50.0f, 10.0f, 10.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 180.0f, 0.0f, 100.0f, 100.0f, 0.5f,
        1.0f, 0.0f, kRate);
    return k;
}
std::unique_ptr<CBasicFX> Flanger()
{
    auto k = std::make_unique<CModDelay>();
    k->Setup(2, 2, kRate);
    k->Coefficients(50.0f, 2.0f, 10.0f, 0.5f, 1.0f, 0.0f, 70.0f, 0.0f, 0.0f, 0.0f, 180.0f, 0.0f, 100.0f, 100.0f, 0.5f,
        1.0f, 0.0f, kRate);
    return k;
}
std::unique_ptr<CBasicFX> Ensemble()
{
    // Eight voices with random modulation in double precision.
    auto k = std::make_unique<CEnsemble>();
    k->Setup(2, 2, kRate);
    k->Coefficients(50.0f, 0.0f, 8.0f, 0.7f, 40.0f, 5.5f, 20.0f, 5.0f, 60.0f, 100.0f, 100.0f, kRate);
    return k;
}
std::unique_ptr<CBasicFX> Tiskel()
{
    auto k = std::make_unique<CTiskel>();
    k->Setup(2, 2, kRate);
    k->Coefficients(100.0f, 100.0f, 50.0f, 40.0f, 100.0f, 10.0f, 50.0f, 50.0f, kRate);
    return k;
}

using Factory = std::unique_ptr<CBasicFX> (*)();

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
void Block(benchmark::State& state, Factory make)
{
    const long block = state.range(0);
    const float level = state.range(1) ? 0.5f : 0.0f;
    std::unique_ptr<CBasicFX> kernel = make();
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

// The same minute of stereo noise for the kernels and the peers.
struct Minute {
    std::vector<float> left = Noise(kMinute, 11, 0.4f), right = Noise(kMinute, 12, 0.4f);
    benchsupport::PeerSignalFile file { "modulation-peer", left, right, static_cast<int>(kRate) };
};

Minute& SharedMinute()
{
    static Minute minute;
    return minute;
}

// Our kernel and the peer command on the same minute, in one run: CPU seconds per audio second and the ratio.
void BesidePeer(benchmark::State& state, Factory make, std::vector<std::string> peer)
{
    Minute& minute = SharedMinute();
    if (minute.file.path().empty()) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    for (std::string& word : peer)
        if (word == "IN")
            word = minute.file.path();
    std::vector<float> outLeft(kMinute), outRight(kMinute);
    for (auto _ : state) {
        std::unique_ptr<CBasicFX> kernel = make();
        long position = 0;
        const double start = benchsupport::threadCpuSeconds();
        RunBlocks(*kernel, minute.left, minute.right, outLeft, outRight, 512, position);
        const double ours = benchsupport::threadCpuSeconds() - start;
        const std::optional<double> theirs = benchsupport::runPeer(peer);
        if (!theirs) {
            state.SkipWithError((peer[0] + " is not installed or failed").c_str());
            break;
        }
        state.SetIterationTime(ours);
        state.counters["ours_cpu_per_audio_s"] = ours / 60.0;
        state.counters["peer_cpu_per_audio_s"] = *theirs / 60.0;
        state.counters["ours_over_peer"] = ours / *theirs;
    }
}

std::vector<std::string> Sox(std::vector<std::string> effect)
{
    std::vector<std::string> words { "sox", "-V1", "-q", "IN", "-t", "f32", "/dev/null" };
    words.insert(words.end(), effect.begin(), effect.end());
    return words;
}

std::vector<std::string> Ffmpeg(const std::string& filter)
{
    return { "ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", "IN", "-af", filter, "-f", "null",
        "-" };
}

void BlockArgs(benchmark::internal::Benchmark* b)
{
    for (long block : { 64, 512, 4096 })
        b->Args({ block, 1 });
    b->Args({ 512, 0 });
}

} // namespace

BENCHMARK_CAPTURE(Block, Tremolo, &Tremolo)->Apply(BlockArgs);
BENCHMARK_CAPTURE(Block, Phaser12Stages, &Phaser)->Apply(BlockArgs);
BENCHMARK_CAPTURE(Block, ModDelayAllStages, &ModDelay)->Apply(BlockArgs);
BENCHMARK_CAPTURE(Block, Chorus, &Chorus)->Apply(BlockArgs);
BENCHMARK_CAPTURE(Block, Flanger, &Flanger)->Apply(BlockArgs);
BENCHMARK_CAPTURE(Block, Ensemble8VoicesRandom, &Ensemble)->Apply(BlockArgs);
BENCHMARK_CAPTURE(Block, Tiskel, &Tiskel)->Apply(BlockArgs);

BENCHMARK_CAPTURE(BesidePeer, TremoloVsSoxTremolo, &Tremolo, Sox({ "tremolo", "10", "100" }))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BesidePeer, PhaserVsSoxPhaser, &Phaser, Sox({ "phaser", "0.8", "0.74", "3", "0.4", "0.5", "-t" }))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BesidePeer, PhaserVsFfmpegAphaser, &Phaser, Ffmpeg("aphaser=type=t"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    BesidePeer, ChorusVsSoxChorus, &Chorus, Sox({ "chorus", "0.5", "0.9", "50", "0.4", "0.25", "2", "-t" }))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    BesidePeer, FlangerVsSoxFlanger, &Flanger, Sox({ "flanger", "0", "2", "70", "71", "0.5", "triangle", "25", "lin" }))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BesidePeer, ModDelayVsSoxFlanger, &ModDelay,
    Sox({ "flanger", "0", "10", "70", "71", "3", "triangle", "25", "lin" }))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Eight voices against sox's chorus with seven delay sets, the most it takes.
BENCHMARK_CAPTURE(BesidePeer, EnsembleVsSoxChorus7, &Ensemble,
    Sox({ "chorus", "0.5", "0.9", "20", "0.1", "0.7", "2", "-t", "25", "0.1", "4.5", "2", "-s", "30", "0.1", "0.6", "2",
        "-t", "35", "0.1", "0.8", "2", "-s", "40", "0.1", "0.9", "2", "-t", "45", "0.1", "1.1", "2", "-s", "50", "0.1",
        "1.3", "2", "-t" }))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BesidePeer, TiskelVsFfmpegAecho3Taps, &Tiskel, Ffmpeg("aecho=0.8:0.9:4.8|5.3|5.8:0.3|0.25|0.2"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
