// The stereo spread (twelve bands), direction mixer (gliding at every block),
// exciter (eight sub-samples per sample) and sub-bass kernels at their
// heaviest, 48 kHz stereo, and the oscillator (mono, every waveform and ring
// modulation at once), in blocks of 64, 512 and 4096 frames on noise and on silence (no
// flush-to-zero here, so a slower silence would show denormals). Then a minute
// of noise through each beside its nearest sox or ffmpeg effect on the same
// file, in one benchmark each so that the ratio comes from one run. Ours is the
// thread's CPU time in the kernel; the peer's its whole process, less the same
// program reading the file with no effect, the least of three runs each;
// ffmpeg reads the file ten times over so that its start-up does not hide the
// filter, and its cost is taken per minute.
#include "../PeerProcess.h"
#include "../PeerSignalFile.h"

#include "Harnix/Special/CDirectionMixer.h"
#include "Harnix/Special/CExciter.h"
#include "Harnix/Special/CFunctionGenerator.h"
#include "Harnix/Special/CGrumbel.h"
#include "Harnix/Special/CStereoSpread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kMinute = 60 * 48000;
constexpr int kFfmpegMinutes = 10;

std::vector<float> Noise(std::size_t frames, unsigned seed)
{
    std::vector<float> noise(frames);
    for (float& s : noise) {
        seed = seed * 1664525u + 1013904223u;
        s = 0.25f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return noise;
}

// A kernel set up in stereo; design(k, n) gives it the n-th of two settings (a block that
// changes them keeps the direction mixer gliding).
struct Kernel {
    const char* name;
    std::function<std::unique_ptr<CBasicFX>()> make;
    std::function<void(CBasicFX&, int)> design;
    // The peers' effects: sox's after the input file, or "ffmpeg" and one filter graph.
    std::vector<std::vector<std::string>> peers;
};

template <class K> std::unique_ptr<CBasicFX> SetUpInStereo()
{
    auto kernel = std::make_unique<K>();
    kernel->Setup(2, 2);
    return kernel;
}

template <class K> K& As(CBasicFX& fx) { return static_cast<K&>(fx); }

const std::vector<Kernel>& Kernels()
{
    static const std::vector<Kernel> kernels {
        { "StereoSpread12", &SetUpInStereo<CStereoSpread>,
            [](CBasicFX& k, int n) {
                As<CStereoSpread>(k).Coefficients(100.0f + 10.0f * float(n), 10000.0f, 12.0f, 100.0f, -100.0f, kRate);
            },
            { { "ffmpeg", "stereowiden" }, { "ffmpeg", "extrastereo" } } },
        { "DirMixerGliding", &SetUpInStereo<CDirectionMixer>,
            [](CBasicFX& k, int n) { As<CDirectionMixer>(k).Coefficients(0.0f, n ? 45.0f : -45.0f, 1.5f, kRate); },
            { { "remix", "1v0.5,2v0.5", "1v0.5,2v-0.5" }, { "ffmpeg", "stereotools=mode=lr>ms:sbal=0.5" } } },
        { "Exciter", &SetUpInStereo<CExciter>,
            [](CBasicFX& k, int n) {
                As<CExciter>(k).Coefficients(2000.0f + 100.0f * float(n), 1.0f, 200.0f, 1.0f, kRate);
            },
            { { "ffmpeg", "aexciter=freq=2000:amount=2" } } },
        { "Grumbel", &SetUpInStereo<CGrumbel>,
            [](CBasicFX& k, int n) {
                As<CGrumbel>(k).Coefficients(
                    100.0f, 50.0f, 2.0f, 3.0f, 83.0f + float(n), 0.22f, 59.0f, 0.4f, 100.0f, kRate);
            },
            { { "ffmpeg", "asubboost=cutoff=100:slope=0.5" } } },
    };
    return kernels;
}

// The oscillator is mono: every waveform at once, the input ring-modulated.
std::unique_ptr<CBasicFX> SetUpOscillator()
{
    auto kernel = std::make_unique<CFunctionGenerator>();
    kernel->Setup(1, 1);
    return kernel;
}

const std::vector<Kernel>& MonoKernels()
{
    static const std::vector<Kernel> kernels {
        { "Oscillator", &SetUpOscillator,
            [](CBasicFX& k, int n) {
                CFunctionGenerator::Settings s;
                s.frequency = 1000.0f + 100.0f * float(n);
                s.sawtooth = s.sine = s.pulse = s.noise = s.ringModulation = 50.0f;
                s.rate = kRate;
                As<CFunctionGenerator>(k).Coefficients(s);
            },
            { { "synth", "1000", "square", "mix" }, { "synth", "1000", "sine", "amod" } } },
    };
    return kernels;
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
        SDXfer in[2] = { d(left), d(right) };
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

// Arguments: block frames, silence (1) or noise (0), settings changed at every block (1) or held (0).
void Block(benchmark::State& state, const Kernel& k)
{
    const auto frames = static_cast<std::size_t>(state.range(0));
    const bool silent = state.range(1) != 0, changed = state.range(2) != 0;
    std::unique_ptr<CBasicFX> kernel = Made(k);
    Stereo block(frames, silent);
    long position = 0;
    int design = 0;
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

const std::string& NoiseFile()
{
    static const benchsupport::PeerSignalFile file(
        "utility-peer", Noise(kMinute, 1), Noise(kMinute, 2), static_cast<int>(kRate));
    return file.path();
}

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

std::optional<double> BestPeer(const std::vector<std::string>& effects)
{
    std::optional<double> best;
    for (int i = 0; i < 3; ++i)
        if (std::optional<double> cpu = RunPeer(effects))
            best = best ? std::min(*best, *cpu) : *cpu;
    return best;
}

std::optional<double> Baseline(bool ffmpeg)
{
    static std::map<bool, std::optional<double>> baselines;
    if (!baselines.contains(ffmpeg))
        baselines[ffmpeg] = BestPeer(ffmpeg ? std::vector<std::string> { "ffmpeg" } : std::vector<std::string> {});
    return baselines[ffmpeg];
}

void Minute(benchmark::State& state, const Kernel& k, const std::vector<std::string>& peer)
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
        state.counters["peer_cpu_s"] = *theirs / minutes;
        state.counters["peer_reading_cpu_s"] = *baseline / minutes;
        state.counters["peer_over_ours"] = std::max(0.0, *theirs - *baseline) / minutes / ours;
    }
}

const bool registered = [] {
    std::vector<const Kernel*> all;
    for (const std::vector<Kernel>* list : { &Kernels(), &MonoKernels() })
        for (const Kernel& k : *list)
            all.push_back(&k);
    for (const Kernel* each : all) {
        const Kernel& k = *each;
        benchmark::RegisterBenchmark(
            (std::string("Block/") + k.name).c_str(), [&k](benchmark::State& state) { Block(state, k); })
            ->ArgsProduct({ { 64, 512, 4096 }, { 0, 1 }, { 0, 1 } })
            ->ArgNames({ "frames", "silence", "changed" })
            ->MinTime(0.1);
        for (const std::vector<std::string>& peer : k.peers)
            benchmark::RegisterBenchmark(
                (std::string("Minute/") + k.name + (IsFfmpeg(peer) ? "/ffmpeg/" : "/sox/") + peer.back().substr(0, 24))
                    .c_str(),
                [&k, &peer](benchmark::State& state) { Minute(state, k, peer); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
