// The AutoFilter, Tape Delay and Stereo Delay kernels at their most expensive
// settings, 48 kHz stereo: per block of 64, 512 and 4096 frames on noise and
// on silence (no flush-to-zero here, so a denormal fault would show as a slow
// silence), and a minute of noise through each kernel beside the nearest sox
// and ffmpeg effects run as whole processes over the same file (start-up is
// small against a minute). The minute runs report CPU seconds of both and
// their ratio (kernel ÷ peer) in one run.
#include "PeerProcess.h"
#include "PeerSignalFile.h"

#include "Harnix/Delay/CStereoDelay.h"
#include "Harnix/Delay/CTapeDelay.h"
#include "Harnix/Modulation/CAutoFilter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kMinute = 60 * 48000;

using benchsupport::Noise;

// Worst cases: the 24 dB ladder at full resonance with both saturations, the LFO at full depth
// with its delay fade, an envelope that triggers and a stereo offset.
std::unique_ptr<CBasicFX> AutoFilter()
{
    auto filter = std::make_unique<CAutoFilter>();
    filter->Setup(2, 2, kRate);
    filter->SetKeyInput(2);
    CAutoFilter::Settings s;
    s.inputDistortion = 100.0f;
    s.outputDistortion = 100.0f;
    s.cutoff = 60.0f;
    s.resonance = 100.0f;
    s.fatness = 50.0f;
    s.slope = 3.0f;
    s.lfoCoarse = 2.0f;
    s.modulation = 100.0f;
    s.stereoPhase = 90.0f;
    s.waveform = 2.0f;
    s.lfoDelay = 25.0f;
    s.threshold = -30.0f;
    s.envModulation = 50.0f;
    s.dynModulation = 50.0f;
    s.drySignal = 50.0f;
    s.sampleRate = kRate;
    filter->Coefficients(s);
    return filter;
}

// Flutter, oscillator, glide and heavy feedback all at work.
std::unique_ptr<CBasicFX> TapeDelay()
{
    auto tape = std::make_unique<CTapeDelay>();
    tape->Setup(2, 2, kRate);
    CTapeDelay::Settings s;
    s.coarse = 350.0f;
    s.feedback = 70.0f;
    s.smooth = 100.0f;
    s.flutterRate = 10.0f;
    s.flutterIntensity = 50.0f;
    s.speed = 2.0f;
    s.lfoIntensity = 50.0f;
    s.sampleRate = kRate;
    tape->Coefficients(s);
    return tape;
}

// Both lines with feedback and cross feedback; every block crossfades a delay change.
struct StereoDelayUnderTest : CStereoDelay {
    bool longer = false;
    long OnProcess(SDXfer* in, SDXfer* out) override
    {
        CStereoDelay::Settings s;
        s.leftDelay = longer ? 301.0f : 300.0f;
        s.rightDelay = 450.0f;
        s.leftFeedback = s.rightFeedback = 60.0f;
        s.leftToRight = s.rightToLeft = 30.0f;
        s.leftInput = 3.0f;
        s.rightInput = 4.0f;
        s.sampleRate = kRate;
        Coefficients(s);
        longer = !longer;
        return CStereoDelay::OnProcess(in, out);
    }
};

std::unique_ptr<CBasicFX> StereoDelay()
{
    auto delay = std::make_unique<StereoDelayUnderTest>();
    delay->Setup(2, 2, kRate);
    return delay;
}

SDXfer Descriptor(float* samples, long frames)
{
    SDXfer d;
    d.samples = samples;
    d.frames = static_cast<std::int32_t>(frames);
    return d;
}

void ProcessStereo(CBasicFX& kernel, float* left, float* right, float* outLeft, float* outRight, long frames, long at)
{
    SDXfer in[4]
        = { Descriptor(left, frames), Descriptor(right, frames), Descriptor(left, frames), Descriptor(right, frames) };
    SDXfer out[2] = { Descriptor(outLeft, frames), Descriptor(outRight, frames) };
    kernel.Process(in, out, at);
}

// state.range(0): frames per block; state.range(1): 1 for silence, 0 for noise.
void Block(benchmark::State& state, const std::function<std::unique_ptr<CBasicFX>()>& make)
{
    const auto frames = static_cast<std::size_t>(state.range(0));
    const bool silence = state.range(1) != 0;
    auto kernel = make();
    std::vector<float> left = silence ? std::vector<float>(frames, 0.0f) : Noise(frames, 1);
    std::vector<float> right = silence ? std::vector<float>(frames, 0.0f) : Noise(frames, 2);
    std::vector<float> outLeft(frames), outRight(frames);
    // Past the first seconds, so silence has had time to decay into the smallest numbers.
    for (int i = 0; i < int(5 * kRate / float(frames)); ++i)
        ProcessStereo(*kernel, left.data(), right.data(), outLeft.data(), outRight.data(), long(frames), 0);
    long at = 0;
    for (auto _ : state) {
        ProcessStereo(*kernel, left.data(), right.data(), outLeft.data(), outRight.data(), long(frames), at);
        at += long(frames);
        benchmark::DoNotOptimize(outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(frames));
    state.counters["time_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void AutoFilterBlock(benchmark::State& state) { Block(state, AutoFilter); }
void TapeDelayBlock(benchmark::State& state) { Block(state, TapeDelay); }
void StereoDelayBlock(benchmark::State& state) { Block(state, StereoDelay); }

// A minute of stereo noise written once as a float WAV file for the peers, removed at exit.
const std::string& PeerInput()
{
    static const benchsupport::PeerSignalFile file(
        "filterdelay-peer", Noise(kMinute, 1), Noise(kMinute, 2), int(kRate));
    return file.path();
}

double KernelMinute(const std::function<std::unique_ptr<CBasicFX>()>& make)
{
    std::vector<float> left = Noise(kMinute, 1), right = Noise(kMinute, 2);
    std::vector<float> outLeft(kMinute), outRight(kMinute);
    auto kernel = make();
    const double start = benchsupport::threadCpuSeconds();
    for (std::size_t at = 0; at < kMinute; at += 512)
        ProcessStereo(
            *kernel, left.data() + at, right.data() + at, outLeft.data() + at, outRight.data() + at, 512, long(at));
    return benchsupport::threadCpuSeconds() - start;
}

// The kernel's minute beside a peer's whole run over the same minute; the counters carry both and the ratio.
void Beside(
    benchmark::State& state, const std::function<std::unique_ptr<CBasicFX>()>& make, std::vector<std::string> peer)
{
    const std::string& input = PeerInput();
    if (input.empty()) {
        state.SkipWithError("cannot write the signal file");
        return;
    }
    for (std::string& word : peer)
        if (word == "IN")
            word = input;
    for (auto _ : state) {
        const double ours = KernelMinute(make);
        const std::optional<double> theirs = benchsupport::runPeer(peer);
        if (!theirs) {
            state.SkipWithError((peer[0] + " is not installed or failed").c_str());
            break;
        }
        state.SetIterationTime(ours);
        state.counters["kernel_cpu_s"] = ours;
        state.counters["peer_cpu_s"] = *theirs;
        state.counters["kernel_over_peer"] = ours / *theirs;
    }
}

std::vector<std::string> Sox(std::vector<std::string> effect)
{
    std::vector<std::string> words { "sox", "-V1", "IN", "-n" };
    words.insert(words.end(), effect.begin(), effect.end());
    return words;
}

std::vector<std::string> Ffmpeg(const std::string& filter)
{
    return { "ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", "IN", "-af", filter, "-f", "null",
        "-" };
}

// Four poles of low-pass at the cutoff, as two two-pole sections; sox has no swept ladder.
void AutoFilterBesideSoxLowpass(benchmark::State& state)
{
    Beside(state, AutoFilter, Sox({ "lowpass", "1300", "lowpass", "1300" }));
}
// One echo with feedback-like decay: sox echo, then ffmpeg aecho with one tap.
void TapeDelayBesideSoxEcho(benchmark::State& state)
{
    Beside(state, TapeDelay, Sox({ "echo", "0.8", "0.9", "350", "0.7" }));
}
void TapeDelayBesideFfmpegAecho(benchmark::State& state) { Beside(state, TapeDelay, Ffmpeg("aecho=0.8:0.9:350:0.7")); }
// Two echo taps with feedback (echos), and a per-channel delay followed by an echo (adelay, aecho).
void StereoDelayBesideSoxEchos(benchmark::State& state)
{
    Beside(state, StereoDelay, Sox({ "echos", "0.8", "0.7", "300", "0.6", "450", "0.6" }));
}
void StereoDelayBesideFfmpegAdelayAecho(benchmark::State& state)
{
    Beside(state, StereoDelay, Ffmpeg("adelay=300|450,aecho=0.8:0.7:300|450:0.6|0.6"));
}

void BlockArgs(benchmark::internal::Benchmark* b)
{
    for (long frames : { 64, 512, 4096 })
        for (long silence : { 0, 1 })
            b->Args({ frames, silence });
    b->ArgNames({ "frames", "silence" });
}

} // namespace

BENCHMARK(AutoFilterBlock)->Apply(BlockArgs);
BENCHMARK(TapeDelayBlock)->Apply(BlockArgs);
BENCHMARK(StereoDelayBlock)->Apply(BlockArgs);
BENCHMARK(AutoFilterBesideSoxLowpass)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TapeDelayBesideSoxEcho)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TapeDelayBesideFfmpegAecho)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StereoDelayBesideSoxEchos)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StereoDelayBesideFfmpegAdelayAecho)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
