// The pitch shifter at its heaviest (PitchShiftKernels.cpp), in blocks of 64,
// 512 and 4096 frames on noise and on silence, and a minute of noise beside
// sox's pitch and ffmpeg's rubberband filter (the harness of KernelPeerBench.h).
//
// PitchOf/...: a 440 Hz tone shifted a fifth up, an octave down and an octave up
// by the kernel in each timing mode and by the same two peers, each as a whole
// process writing a file: the strongest frequency of the output (peak_hz,
// against expected_hz, error_cents) and what is left at 440 Hz relative to it
// (input_left_db). The command-line rubberband program is not used: ffmpeg's
// filter runs the same library.
#include "KernelPeerBench.h"

#include "Harnix/DSP/CFFT.h"
#include "Harnix/Special/CPitchShift.h"

#include <cmath>
#include <cstdio>

namespace {

using namespace kernelbench;

constexpr double kTone = 440.0;
constexpr std::size_t kToneFrames = 2 * 48000;

std::vector<float> Tone()
{
    std::vector<float> tone(kToneFrames);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2.0 * M_PI * kTone * double(i) / kRate));
    return tone;
}

// The strongest frequency of 16384 samples from 0.6 s on, past every tool's start and clear of its
// end (Hann window, parabolic interpolation), and the level at the tone's own frequency relative to it.
struct Peak {
    double hz = 0.0;
    double inputLeftDb = 0.0;
};

Peak PeakOf(const std::vector<float>& signal)
{
    constexpr long n = 16384;
    CFFT fft;
    fft.Setup(n);
    std::vector<float> data(2 * n + 1, 0.0f);
    const auto start = std::size_t(0.6 * kRate);
    for (long k = 0; k < n; ++k)
        data[std::size_t(2 * k + 1)]
            = float(signal[start + std::size_t(k)] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(k) / double(n))));
    fft.Calc(data.data());
    std::vector<double> m(n / 2);
    for (long k = 0; k < n / 2; ++k)
        m[std::size_t(k)] = std::hypot(data[std::size_t(2 * k + 1)], data[std::size_t(2 * k + 2)]) + 1e-20;
    std::size_t best = 1;
    for (std::size_t k = 2; k + 1 < m.size(); ++k)
        if (m[k] > m[best])
            best = k;
    const double a = std::log(m[best - 1]), b = std::log(m[best]), c = std::log(m[best + 1]);
    const double bin = kRate / double(n);
    const auto input = std::size_t(std::lround(kTone / bin));
    const double left = std::max({ m[input - 1], m[input], m[input + 1] });
    return { (double(best) + 0.5 * (a - c) / (a - 2.0 * b + c)) * bin, 20.0 * std::log10(left / m[best]) };
}

std::vector<float> OursOn(const std::vector<float>& tone, float semitones, float delay, float crossfade, float mode)
{
    CPitchShift kernel;
    kernel.Setup(1, 1, kRate);
    kernel.Coefficients(100.0f, semitones, 0.0f, delay, crossfade, mode, 0.0f, kRate);
    std::vector<float> in = tone, out(tone.size());
    for (std::size_t at = 0; at < tone.size(); at += 512) {
        SDXfer i, o;
        i.samples = in.data() + at;
        o.samples = out.data() + at;
        i.frames = o.frames = std::int32_t(std::min<std::size_t>(512, tone.size() - at));
        kernel.Process(&i, &o, long(at));
    }
    return out;
}

// The peer's output file, read back as its left channel; empty when the peer failed.
std::vector<float> PeerOn(const std::vector<std::string>& effect)
{
    static const benchsupport::PeerSignalFile input("pitch-tone", Tone(), Tone(), int(kRate));
    const std::string output = input.path() + ".out.wav";
    std::vector<std::string> words;
    if (IsFfmpeg(effect))
        words = { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", input.path(), "-af", effect[1], "-c:a",
            "pcm_f32le", output };
    else
        words = { "sox", "-V1", "-q", input.path(), "-e", "floating-point", output };
    if (!IsFfmpeg(effect))
        words.insert(words.end(), effect.begin(), effect.end());
    std::vector<float> left;
    if (!benchsupport::runPeer(words))
        return left;
    SF_INFO info {};
    if (SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info)) {
        std::vector<float> frames(std::size_t(info.frames * info.channels));
        sf_readf_float(file, frames.data(), info.frames);
        sf_close(file);
        for (sf_count_t i = 0; i < info.frames; ++i)
            left.push_back(frames[std::size_t(i * info.channels)]);
    }
    std::remove(output.c_str());
    return left;
}

struct Shift {
    const char* name;
    float semitones;
};

struct Tool {
    const char* name;
    // Ours: delay, crossfade, timing mode; a peer: empty settings and its effect.
    float delay, crossfade, mode;
    bool peer;
};

void PitchOf(benchmark::State& state, const Shift& shift, const Tool& tool)
{
    const double ratio = std::pow(2.0, double(shift.semitones) / 12.0);
    const int cents = int(std::lround(100.0 * shift.semitones));
    std::vector<float> out;
    for (auto _ : state) {
        if (!tool.peer)
            out = OursOn(Tone(), shift.semitones, tool.delay, tool.crossfade, tool.mode);
        else if (std::string(tool.name) == "sox")
            out = PeerOn({ "pitch", std::to_string(cents) });
        else
            out = PeerOn({ "ffmpeg", "rubberband=pitch=" + std::to_string(ratio) });
    }
    if (out.size() < std::size_t(0.6 * kRate) + 16384) {
        state.SkipWithError("the peer is not installed or failed");
        return;
    }
    const Peak peak = PeakOf(out);
    state.counters["expected_hz"] = kTone * ratio;
    state.counters["peak_hz"] = peak.hz;
    state.counters["error_cents"] = 1200.0 * std::log2(peak.hz / (kTone * ratio));
    state.counters["input_left_db"] = peak.inputLeftDb;
}

const bool registered = [] {
    Register(effectkernels::PitchShiftKernels());
    static const Shift shifts[] = { { "FifthUp", 7.0f }, { "OctaveDown", -12.0f }, { "OctaveUp", 12.0f } };
    static const Tool tools[] = {
        { "drums", 10.0f, 50.0f, 0.0f, false },
        { "speech", 20.0f, 50.0f, 0.0f, false },
        { "vocals", 30.0f, 66.0f, 0.0f, false },
        { "auto", 20.0f, 50.0f, 1.0f, false },
        { "cepstrum", 40.0f, 50.0f, 2.0f, false },
        { "sox", 0.0f, 0.0f, 0.0f, true },
        { "ffmpeg-rubberband", 0.0f, 0.0f, 0.0f, true },
    };
    for (const Shift& shift : shifts)
        for (const Tool& tool : tools)
            benchmark::RegisterBenchmark((std::string("PitchOf/") + shift.name + "/" + tool.name).c_str(),
                [&shift, &tool](benchmark::State& state) { PitchOf(state, shift, tool); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
