// The equalizer kernels at their heaviest settings, 48 kHz stereo, in blocks of
// 64, 512 and 4096 frames: on noise and on silence (no flush-to-zero here, so
// a slower silence would show denormals getting past the kernels' guard), held
// or retuned at every block (the glides never settle). Then a minute of noise
// through each kernel beside sox or ffmpeg doing comparable work on the same
// file, in one benchmark each so that the ratio comes from one run. Ours is the
// thread's CPU time in the kernel; the peer's is its whole process (reading the
// file included), less the same program run over the file with no effect, each
// the least of three runs. ffmpeg's own start-up and reading cost far more than
// the filters, so it reads the file ten times over in one run and its cost is
// taken per minute. sox's shelves take slopes up to 1, ours up to 2.5: the
// sox shelf runs at 1 (the same biquad work).
#include "../PeerProcess.h"
#include "../PeerSignalFile.h"

#include "Harnix/EQ/C3BandEQ.h"
#include "Harnix/EQ/C5_band_EQ.h"
#include "Harnix/EQ/CBroskEQShell.h"
#include "Harnix/EQ/CHiShelf2.h"
#include "Harnix/EQ/CHighPass.h"
#include "Harnix/EQ/CLoShelf.h"
#include "Harnix/EQ/CParametricEQ.h"
#include "Harnix/Special/CVolume.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kMinute = 60 * 48000;

std::vector<float> Noise(std::size_t frames, unsigned seed)
{
    std::vector<float> noise(frames);
    for (float& s : noise) {
        seed = seed * 1664525u + 1013904223u;
        s = 0.25f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return noise;
}

// An equalizer kernel; make() sets it up in stereo, design(k, n) gives it the n-th of two designs that
// differ in frequency, so that alternating them keeps every glide running.
struct Kernel {
    const char* name;
    std::function<std::unique_ptr<CBasicFX>()> make;
    std::function<void(CBasicFX&, int)> design;
    // The peers' effects on the command line, after the input file.
    std::vector<std::vector<std::string>> peers;
};

template <class K> K& As(CBasicFX& fx) { return static_cast<K&>(fx); }

// A kernel set up in stereo.
template <class K> std::unique_ptr<CBasicFX> SetUpInStereo()
{
    auto kernel = std::make_unique<K>();
    kernel->Setup(2, 2);
    return kernel;
}

C5_band_EQ::Settings Heaviest(int n)
{
    // Both cuts at 12 stages, a second-order low shelf, two peaks, a level: every stage filters.
    C5_band_EQ::Settings s;
    s.gain[1] = 12.0f, s.gain[2] = -9.0f, s.gain[3] = 6.0f, s.gain[4] = 0.0f;
    s.frequency[0] = 80.0f + 10.0f * float(n), s.frequency[1] = 200.0f, s.frequency[2] = 1000.0f + 100.0f * float(n);
    s.frequency[3] = 5000.0f, s.frequency[4] = 12000.0f - 1000.0f * float(n);
    s.highPassSlope = 12.0f, s.lowPassSlope = 12.0f;
    s.q[0] = 0.7f, s.q[1] = 2.0f, s.q[2] = 1.4f;
    s.type[0] = s.type[1] = s.type[3] = 1.0f;
    s.level = 3.0f;
    s.rate = kRate;
    return s;
}

std::vector<std::string> Repeat(int times, const std::vector<std::string>& words)
{
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), words.begin(), words.end());
    return all;
}

std::string Join(int times, const std::string& filter)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += (i ? "," : "") + filter;
    return all;
}

const std::vector<Kernel>& Kernels()
{
    static const std::vector<Kernel> kernels {
        { "CutFilter12", &SetUpInStereo<CHighPass>,
            [](CBasicFX& k, int n) { As<CHighPass>(k).Coefficients(1000.0f + 100.0f * float(n), 12.0f, 10.0f, kRate); },
            { Repeat(12, { "highpass", "-1", "1000" }), { "ffmpeg", Join(12, "highpass=f=1000:p=1") } } },
        { "LowShelf", &SetUpInStereo<CLoShelf>,
            [](CBasicFX& k, int n) { As<CLoShelf>(k).Coefficients(200.0f + 20.0f * float(n), -30.0f, 1, kRate); },
            { { "ffmpeg", "lowshelf=f=200:g=-30:p=1" } } },
        { "HighShelf2", &SetUpInStereo<CHiShelf2>,
            [](CBasicFX& k, int n) {
                As<CHiShelf2>(k).Coefficients(4000.0f + 400.0f * float(n), 18.0f, 2.5f, 500, kRate);
            },
            { { "treble", "18", "4000", "1s" } } },
        { "Parametric", &SetUpInStereo<CParametricEQ>,
            [](CBasicFX& k, int n) {
                As<CParametricEQ>(k).Coefficients(1000.0f + 100.0f * float(n), 18.0f, 10.0f, kRate, 1);
            },
            { { "equalizer", "1000", "10q", "18" } } },
        { "FiveBand", &SetUpInStereo<C5_band_EQ>,
            [](CBasicFX& k, int n) { As<C5_band_EQ>(k).Coefficients(Heaviest(n)); },
            { [] {
                 std::vector<std::string> words = Repeat(12, { "highpass", "-1", "80" });
                 for (const std::vector<std::string>& more : { std::vector<std::string> { "bass", "12", "200", "0.7s" },
                          { "equalizer", "1000", "2q", "-9" }, { "equalizer", "5000", "1.4q", "6" } })
                     words.insert(words.end(), more.begin(), more.end());
                 const std::vector<std::string> low = Repeat(12, { "lowpass", "-1", "12000" });
                 words.insert(words.end(), low.begin(), low.end());
                 words.insert(words.end(), { "gain", "3" });
                 return words;
             }(),
                { "ffmpeg",
                    "anequalizer=c0 f=80 w=60 g=-18 t=0|c1 f=80 w=60 g=-18 t=0|c0 f=200 w=150 g=12 t=0|c1 f=200 w=150 "
                    "g=12 t=0|c0 f=1000 w=500 g=-9 t=0|c1 f=1000 w=500 g=-9 t=0|c0 f=5000 w=3500 g=6 t=0|c1 f=5000 "
                    "w=3500 g=6 t=0|c0 f=15000 w=6000 g=-18 t=0|c1 f=15000 w=6000 g=-18 t=0,volume=3dB" } } },
        { "ThreeBand", &SetUpInStereo<C3BandEQ>,
            [](CBasicFX& k, int n) {
                As<C3BandEQ>(k).Coefficients(
                    15000.0f, -12.0f, 1000.0f + 100.0f * float(n), 9.0f, 4.0f, 50.0f, 6.0f, kRate);
            },
            { { "ffmpeg", "highshelf=f=15000:g=-12:p=1,equalizer=f=1000:t=q:w=4:g=9,lowshelf=f=50:g=6:p=1" },
                { "treble", "-12", "15000", "equalizer", "1000", "4q", "9", "bass", "6", "50" } } },
        { "Volume", &SetUpInStereo<CVolume>,
            [](CBasicFX& k, int n) { As<CVolume>(k).Coefficients(-6.0f - float(n), 0); },
            { { "vol", "-6dB" }, { "ffmpeg", "volume=-6dB" } } },
    };
    return kernels;
}

struct Stereo {
    explicit Stereo(std::size_t frames, bool silent)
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

std::unique_ptr<CBasicFX> Made(const Kernel& k)
{
    std::unique_ptr<CBasicFX> kernel = k.make();
    k.design(*kernel, 0);
    return kernel;
}

// Arguments: block frames, silence (1) or noise (0), retuned at every block (1) or held (0).
void Block(benchmark::State& state, const Kernel& k)
{
    const auto frames = static_cast<std::size_t>(state.range(0));
    const bool silent = state.range(1) != 0, retuned = state.range(2) != 0;
    std::unique_ptr<CBasicFX> kernel = Made(k);
    Stereo block(frames, silent);
    long position = 0;
    int design = 0;
    // Past the first glides and into whatever state silence leaves the filters in.
    for (int i = 0; i < 200; ++i, position += long(frames))
        block.Run(*kernel, 0, frames, position);
    for (auto _ : state) {
        if (retuned)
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
const std::string& NoiseFile()
{
    static const benchsupport::PeerSignalFile file(
        "eq-peer", Noise(kMinute, 1), Noise(kMinute, 2), static_cast<int>(kRate));
    return file.path();
}

// The peer over the noise file with its effects (for ffmpeg: one filter graph argument).
constexpr int kFfmpegMinutes = 10;

bool IsFfmpeg(const std::vector<std::string>& peer) { return !peer.empty() && peer[0] == "ffmpeg"; }

std::optional<double> RunPeer(const std::vector<std::string>& effects)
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
std::optional<double> BestPeer(const std::vector<std::string>& effects)
{
    std::optional<double> best;
    for (int i = 0; i < 3; ++i)
        if (std::optional<double> cpu = RunPeer(effects))
            best = best ? std::min(*best, *cpu) : *cpu;
    return best;
}

// The program's cost of reading the file with no effect, measured once per program.
std::optional<double> Baseline(bool ffmpeg)
{
    static std::map<bool, std::optional<double>> baselines;
    if (!baselines.contains(ffmpeg))
        baselines[ffmpeg] = BestPeer(ffmpeg ? std::vector<std::string> { "ffmpeg" } : std::vector<std::string> {});
    return baselines[ffmpeg];
}

void Minute(benchmark::State& state, const Kernel& k, const std::vector<std::string>& peer)
{
    if (NoiseFile().empty() || !std::filesystem::exists(NoiseFile())) {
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

// What a knob moved on the five-band equalizer costs: the render side designs its ten kernels at the
// start of the next block, the editor's side its graph of 329 points.
void BroskControllerChange(benchmark::State& state)
{
    CBroskEQShell shell;
    shell.SetIO(2, 2);
    shell.SetSamplerate(kRate);
    shell.Setup();
    int n = 0;
    for (auto _ : state) {
        shell.CtrlSetValue(CBroskEQShell::kFrequency3, (n ^= 1) ? 1000.0f : 1100.0f);
        shell.ControllerChange(nullptr);
    }
}

void BroskGraph(benchmark::State& state)
{
    CBroskEQShell shell;
    shell.SetIO(2, 2);
    shell.SetSamplerate(kRate);
    shell.Setup();
    // Every band on and shaping the curve.
    for (auto [controller, value] : { std::pair { CBroskEQShell::kMode1, 1.0f }, { CBroskEQShell::kGain2, 6.0f },
             { CBroskEQShell::kGain3, -9.0f }, { CBroskEQShell::kGain4, 4.0f }, { CBroskEQShell::kMode5, 1.0f } })
        shell.CtrlSetValue(controller, value);
    for (auto _ : state) {
        shell.UpdateResponse();
        benchmark::DoNotOptimize(shell.Pixels());
    }
}

BENCHMARK(BroskControllerChange);
BENCHMARK(BroskGraph);

const bool registered = [] {
    for (const Kernel& k : Kernels()) {
        benchmark::RegisterBenchmark(
            (std::string("Block/") + k.name).c_str(), [&k](benchmark::State& state) { Block(state, k); })
            ->ArgsProduct({ { 64, 512, 4096 }, { 0, 1 }, { 0, 1 } })
            ->ArgNames({ "frames", "silence", "retuned" })
            ->MinTime(0.1);
        for (const std::vector<std::string>& peer : k.peers)
            benchmark::RegisterBenchmark(
                (std::string("Minute/") + k.name + (IsFfmpeg(peer) ? "/ffmpeg" : "/sox")).c_str(),
                [&k, &peer](benchmark::State& state) { Minute(state, k, peer); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
