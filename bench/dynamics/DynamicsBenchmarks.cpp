// The dynamics kernels at their costliest settings on 48 kHz stereo: per block
// of 64, 512 and 4096 frames on a busy signal and on silence, in the render
// threads' floating-point mode (denormals flushed) and, for silence, also
// without it, to show what denormals would cost; and
// a minute of the same signal beside sox and ffmpeg effects that do
// comparable work. The peers run as whole processes over a one-minute file on
// a RAM disk, so their start-up and file reading are a small share; both sides
// are CPU seconds, and "peer_over_kernel" is the peer's time over the kernel's
// from the same run.
#include "../PeerProcess.h"
#include "../PeerSignalFile.h"

#include "Audio/RealtimeThread.h"
#include "Harnix/Dynamics/CCompressor.h"
#include "Harnix/Dynamics/CDeEsser.h"
#include "Harnix/Dynamics/CLimiter.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kMinute = 60 * 48000;

// A tone and hiss whose level swings by 30 dB every quarter second, with a sibilant band: every
// kernel keeps changing its gain.
std::vector<float> BusySignal(std::size_t frames, int channel)
{
    std::vector<float> signal(frames);
    unsigned state = 11u + unsigned(channel);
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const float t = float(i) / kRate;
        const float level = (i / 12000) % 2 ? 0.9f : 0.03f;
        const float noise = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
        signal[i] = level
            * (0.6f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * t)
                + 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 6500.0f * t) + 0.1f * noise);
    }
    return signal;
}

SDXfer Descriptor(float* samples, std::size_t frames)
{
    SDXfer d;
    d.samples = samples;
    d.frames = static_cast<std::int32_t>(frames);
    return d;
}

// Compressor, Expander and Varnet Compressor share this kernel; its dearest path is the linked
// stereo side chain with mean-square detection, a full knee and the hard clipper. A ratio below 1
// expands.
std::unique_ptr<CBasicFX> CompressorKernel(float ratio)
{
    auto kernel = std::make_unique<CCompressor>();
    kernel->Setup(2, 2);
    kernel->SetKeyInput(2);
    kernel->Coefficients(-40.0f, ratio, 1.0f, 100.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 2.0f, kRate);
    return kernel;
}

std::unique_ptr<CBasicFX> Compressor() { return CompressorKernel(30.0f); }
std::unique_ptr<CBasicFX> Expander() { return CompressorKernel(0.5f); }

std::unique_ptr<CBasicFX> DeEsser()
{
    auto kernel = std::make_unique<CDeEsser>();
    kernel->Setup(2, 2);
    kernel->Coefficients(-20.0f, 100.0f, 6000.0f, 6000.0f, 10.0f, 0.0f, kRate);
    return kernel;
}

std::unique_ptr<CBasicFX> Limiter()
{
    auto kernel = std::make_unique<CLimiter>();
    kernel->Setup(2, 2, kRate);
    kernel->Coefficients(6.0f, 10.0f, 1.0f, 2.0f, -1.0f, kRate);
    return kernel;
}

using Factory = std::unique_ptr<CBasicFX> (*)();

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
void Run(CBasicFX& kernel, std::vector<float>& left, std::vector<float>& right, std::vector<float>& outLeft,
    std::vector<float>& outRight, std::size_t from, std::size_t frames)
{
    SDXfer in[4] = { Descriptor(left.data() + from, frames), Descriptor(right.data() + from, frames),
        Descriptor(left.data() + from, frames), Descriptor(right.data() + from, frames) };
    SDXfer out[2] = { Descriptor(outLeft.data() + from, frames), Descriptor(outRight.data() + from, frames) };
    kernel.Process(in, out, static_cast<long>(from));
}

enum Signal : long { kBusy, kSilence, kSilenceWithDenormals };

// Arguments: block frames, then the signal.
void Blocks(benchmark::State& state, Factory make)
{
    const auto block = static_cast<std::size_t>(state.range(0));
    const Signal signal = static_cast<Signal>(state.range(1));
    const bool silent = signal != kBusy;
    const FloatingPointMode mode(signal != kSilenceWithDenormals);
    const std::size_t length = 2 * static_cast<std::size_t>(kRate);
    std::vector<float> left = silent ? std::vector<float>(length) : BusySignal(length, 0);
    std::vector<float> right = silent ? std::vector<float>(length) : BusySignal(length, 1);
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

void BlockArgs(benchmark::internal::Benchmark* b)
{
    for (long signal : { kBusy, kSilence, kSilenceWithDenormals })
        for (long block : { 64, 512, 4096 })
            b->Args({ block, signal });
}

void CompressorBlocks(benchmark::State& state) { Blocks(state, &Compressor); }
void ExpanderBlocks(benchmark::State& state) { Blocks(state, &Expander); }
void DeEsserBlocks(benchmark::State& state) { Blocks(state, &DeEsser); }
void LimiterBlocks(benchmark::State& state) { Blocks(state, &Limiter); }

// The busy minute as a stereo float file on a RAM disk, written once per process and removed at its end.
const std::string& MinuteFile()
{
    static const benchsupport::PeerSignalFile file(
        "dynamics-peer", BusySignal(kMinute, 0), BusySignal(kMinute, 1), static_cast<int>(kRate));
    return file.path();
}

// CPU seconds of the kernel over the minute in 512-frame blocks.
double KernelMinute(Factory make)
{
    static std::vector<float> left = BusySignal(kMinute, 0), right = BusySignal(kMinute, 1);
    static std::vector<float> outLeft(kMinute), outRight(kMinute);
    std::unique_ptr<CBasicFX> kernel = make();
    const FloatingPointMode mode(true);
    const double start = benchsupport::threadCpuSeconds();
    for (std::size_t at = 0; at < kMinute; at += 512)
        Run(*kernel, left, right, outLeft, outRight, at, std::min<std::size_t>(512, kMinute - at));
    return benchsupport::threadCpuSeconds() - start;
}

// The kernel over the minute, then the peer over the same minute; the iteration time is the peer's.
void BesidePeer(benchmark::State& state, Factory make, std::vector<std::string> peer)
{
    const std::string& file = MinuteFile();
    if (file.empty()) {
        state.SkipWithError("cannot write the signal file");
        return;
    }
    for (std::string& word : peer)
        if (word == "IN")
            word = file;
    for (auto _ : state) {
        const double kernel = KernelMinute(make);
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

std::vector<std::string> Ffmpeg(const std::string& filter)
{
    return { "ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", "IN", "-af", filter, "-f", "null",
        "-" };
}

// acompressor: linked stereo, RMS detection, the widest knee, 30:1 from -40 dB, clipping by its makeup path.
void CompressorBesideAcompressor(benchmark::State& state)
{
    BesidePeer(state, &Compressor,
        Ffmpeg("acompressor=threshold=0.01:ratio=20:attack=1:release=100:knee=8:detection=rms:link=maximum"));
}

// compand: one linked detector with 1 ms attack and 100 ms decay and a 30:1 curve from -40 dB
// with a 6 dB soft knee.
void CompressorBesideCompand(benchmark::State& state)
{
    BesidePeer(state, &Compressor,
        { "sox", "-V1", "-q", "IN", "-n", "compand", "0.001,0.1", "6:-70,-70,-40,-40,0,-38.7", "0", "-90", "0" });
}

// compand with an expanding curve above -40 dB, as the Expander does.
void ExpanderBesideCompand(benchmark::State& state)
{
    BesidePeer(state, &Expander,
        { "sox", "-V1", "-q", "IN", "-n", "compand", "0.001,0.1", "6:-70,-70,-40,-40,0,0", "0", "-90", "0" });
}

void DeEsserBesideDeesser(benchmark::State& state) { BesidePeer(state, &DeEsser, Ffmpeg("deesser=i=1:m=1:f=0.5:s=o")); }

// alimiter: 10 ms look-ahead (its attack), 2 ms release, ceiling -1 dB, no level normalisation.
void LimiterBesideAlimiter(benchmark::State& state)
{
    BesidePeer(state, &Limiter, Ffmpeg("alimiter=level_in=2:limit=0.891:attack=10:release=2:asc=0:level=disabled"));
}

} // namespace

BENCHMARK(CompressorBlocks)->Apply(BlockArgs);
BENCHMARK(ExpanderBlocks)->Apply(BlockArgs);
BENCHMARK(DeEsserBlocks)->Apply(BlockArgs);
BENCHMARK(LimiterBlocks)->Apply(BlockArgs);
BENCHMARK(CompressorBesideAcompressor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CompressorBesideCompand)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ExpanderBesideCompand)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DeEsserBesideDeesser)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LimiterBesideAlimiter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
