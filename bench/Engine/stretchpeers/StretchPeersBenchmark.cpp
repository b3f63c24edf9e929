// One 41-second stereo drum loop at 120 BPM stretched to 100 BPM, to the same output length, by the engine's
// stretching feeder and, in this same process through their libraries, SoundTouch and Rubber Band's faster
// (R2) and finer (R3) engines, on one thread. Every row reports the processor seconds it spent as its time,
// `cpu_per_output_s` that time over the seconds of audio produced.
// - The engine given its transients (a tagged loop) has no peer: every peer analyses its input as it goes.
// - The peers are compared with the engine as it plays an untagged loop: its transients found first. Each
//   peer's iteration runs the engine and the peer in turn and reports both (`engine_cpu_s`, `peer_cpu_s`)
//   and `peer_over_engine_x`. From memory, every side starts from the loop's samples as floats; from the
//   file, every side reads the same untagged AIFF file first (the engine through its loop media, the peers
//   through libsndfile).
// Transient detection beside aubio's onset detection (its library, in this process, with the defaults of
// aubioonset, or its modified Kullback-Leibler detector at a fine hop, which also hears kicks), run in turn:
// the analysis alone on the same mono samples in memory, and from the same file (each reading it its own
// way); with the accuracy of both on the loop's eighth-note grid.
// Two measures of the pitched path's sound: the ratio of the tone alone (the window's main lobe around it)
// to everything else for a 440 Hz sine shifted up 3 semitones, with the sidebands within 10 Hz of it beside,
// and the level swing of a sustained chord slowed to 100 BPM.
#include "Engine/Tests/StretchFeederRig.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Peaks/CTransientDetector.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "TestSupport/TemporaryDirectory.h"

#include <SoundTouch.h>
#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>
#if TESSARYN_HAVE_AUBIO
#include <aubio/aubio.h>
#endif

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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
constexpr float kSensitivity = loop::CAIFFileParser::kDefaultDetectionPercentage;

std::vector<std::uint32_t> eighthNotes(std::uint32_t frames, std::uint32_t beats)
{
    std::vector<std::uint32_t> grid;
    for (std::uint32_t i = 0; i < beats * 2; ++i)
        grid.push_back(static_cast<std::uint32_t>(std::uint64_t(i) * frames / (beats * 2)));
    return grid;
}

// An AIFF file of 16-bit stereo samples without tags.
void writeUntagged(const std::filesystem::path& path, const std::vector<std::int16_t>& interleaved)
{
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(loop::FormatInfo::linearPCM(kRate, 2, 16, false, loop::kFormatFlagsNativeEndian != 0));
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);
    writer->write(interleaved.data(), 0, interleaved.size());
    writer->close();
}

// The loop once, with its transients on every eighth note, made once for all benchmarks, and its files: tagged
// with its beats and transients, and untagged. The drum loop's hats are in opposite phase on its two channels;
// this loop carries its left channel on both, so that the mono sum, which every detector hears, holds them.
struct DrumLoop {
    std::vector<std::int16_t> interleaved;
    std::vector<float> left, right, mono;
    std::vector<std::uint32_t> transients;
    testsupport::TemporaryDirectory folder;
    std::filesystem::path tagged, untagged;

    DrumLoop()
        : tagged(folder / "tagged.aif")
        , untagged(folder / "untagged.aif")
    {
        interleaved = stretchtest::drumLoop(kLoopFrames, kBeats, kRate);
        left.resize(kLoopFrames);
        for (std::uint32_t i = 0; i < kLoopFrames; ++i) {
            interleaved[2 * i + 1] = interleaved[2 * i];
            left[i] = interleaved[2 * i] / 32768.0f;
        }
        right = mono = left;
        transients = eighthNotes(kLoopFrames, kBeats);
        stretchtest::writeLoopFile(tagged, interleaved, {}, 2, kRate, kBeats, transients);
        writeUntagged(untagged, interleaved);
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

double cpuPerOutputSecond(double cpuSeconds) { return cpuSeconds / (static_cast<double>(kOutputFrames) / kRate); }

// Renders the stretched loop to its end through the rig; answers false when it is silent, out of range or
// short.
bool renderStretched(stretchtest::StretchFeederRig& rig)
{
    std::vector<float> left(kBlock), right(kBlock);
    rig.restart(kTargetTempo);
    std::uint64_t produced = 0;
    float peak = 0.0f;
    while (produced < kOutputFrames) {
        const auto frames = static_cast<unsigned long>(std::min<std::uint64_t>(kBlock, kOutputFrames - produced));
        rig.render(static_cast<double>(produced), frames, left.data(), right.data());
        peak = std::max(peak, std::fabs(left[frames / 2]));
        produced += frames;
    }
    // Loud enough to be the loop, within a crossfade's peak over full scale.
    return peak > 0.01f && peak <= 1.415f;
}

struct OnsetScore {
    int onGrid = 0; // grid points with an onset within 5 ms
    int offGrid = 0; // onsets with no grid point within 5 ms
};

template <typename Positions>
OnsetScore scoreOnsets(const Positions& onsetFrames, const std::vector<std::uint32_t>& grid)
{
    const double tolerance = 0.005 * kRate;
    OnsetScore score;
    for (const std::uint32_t point : grid)
        score.onGrid += std::any_of(onsetFrames.begin(), onsetFrames.end(),
            [&](double onset) { return std::fabs(onset - point) <= tolerance; });
    for (const double onset : onsetFrames)
        score.offGrid += std::none_of(
            grid.begin(), grid.end(), [&](std::uint32_t point) { return std::fabs(onset - point) <= tolerance; });
    return score;
}

void reportOnsets(benchmark::State& state, const char* who, const OnsetScore& score)
{
    state.counters[std::string(who) + "_onsets_within_5ms"] = score.onGrid;
    state.counters[std::string(who) + "_false_onsets"] = score.offGrid;
}

// The untagged file's transients found by the loop media, its beats given as the peers are given the tempo.
std::vector<std::uint32_t> detectInFile(const loop::IFileParserRef& parser)
{
    parser->parse(loop::IFileParser::kParseAll);
    parser->setNumberOfBeats(kBeats);
    parser->deriveTransients();
    std::vector<loop::IFileParser::TransientStruct> found;
    parser->getTransients(found);
    std::vector<std::uint32_t> frames;
    for (const auto& transient : found)
        frames.push_back(transient.mSamplePosition);
    return frames;
}

// ---- The engine ----

// Given the transients, as a tagged loop: from its samples in memory, or from its file.
void engineTagged(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    const bool fromFile = state.range(0) == 1;
    std::unique_ptr<stretchtest::StretchFeederRig> inMemory;
    if (!fromFile)
        inMemory = std::make_unique<stretchtest::StretchFeederRig>(loop.interleaved, 2, kRate, kBeats, loop.transients);
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        bool sound = false;
        if (fromFile) {
            stretchtest::StretchFeederRig rig(loop::IAudioSourceRef(new loop::CFileAudioSource(loop.tagged)));
            sound = renderStretched(rig);
        } else {
            sound = renderStretched(*inMemory);
        }
        const double cpu = threadCpuSeconds() - start;
        state.SetIterationTime(cpu);
        state.counters["cpu_per_output_s"] = cpuPerOutputSecond(cpu);
        if (!sound)
            state.SkipWithError("the stretched loop is silent or out of range");
    }
}
BENCHMARK(engineTagged)->ArgName("file")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// As an untagged loop plays: its transients found first, then stretched along them. Answers its processor
// seconds, or a negative number when the result is wrong.
double engineDetecting(bool fromFile)
{
    const DrumLoop& loop = drumLoop();
    const double start = threadCpuSeconds();
    std::vector<std::uint32_t> found;
    bool sound = false;
    if (fromFile) {
        loop::IAudioSourceRef source = new loop::CFileAudioSource(loop.untagged);
        found = detectInFile(source->getFile()->getFileParserRef());
        stretchtest::StretchFeederRig rig(source);
        sound = renderStretched(rig);
    } else {
        found = loop::CTransientDetector::detect(loop.mono.data(), loop.mono.size(), kRate, kSensitivity);
        stretchtest::StretchFeederRig rig(loop.interleaved, 2, kRate, kBeats, found);
        sound = renderStretched(rig);
    }
    const double cpu = threadCpuSeconds() - start;
    const OnsetScore score = scoreOnsets(found, loop.transients);
    const bool exact = score.onGrid == int(loop.transients.size()) && score.offGrid == 0;
    return sound && exact ? cpu : -1.0;
}

// Runs the engine detecting and the peer in turn; the peer answers its processor seconds and the frames it
// produced.
void besideEngineDetecting(benchmark::State& state, bool fromFile, const std::function<double(std::uint64_t&)>& peer)
{
    double engine = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const double ours = engineDetecting(fromFile);
        std::uint64_t produced = 0;
        const double cpu = peer(produced);
        if (ours < 0.0) {
            state.SkipWithError("the engine missed a transient or its stretched loop is wrong");
            return;
        }
        if (cpu < 0.0 || produced < kOutputFrames) {
            state.SkipWithError("the peer failed or produced fewer frames than the stretched loop holds");
            return;
        }
        state.SetIterationTime(cpu);
        engine += ours;
        theirs += cpu;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["cpu_per_output_s"] = cpuPerOutputSecond(theirs / n);
    state.counters["peer_cpu_s"] = theirs / n;
    state.counters["engine_cpu_s"] = engine / n;
    state.counters["peer_over_engine_x"] = theirs / engine;
}

// The loop's samples as floats, from memory or read from the untagged file with libsndfile.
bool peerInput(bool fromFile, std::vector<float>& left, std::vector<float>& right)
{
    const DrumLoop& loop = drumLoop();
    if (!fromFile) {
        left = loop.left;
        right = loop.right;
        return true;
    }
    SF_INFO info {};
    SNDFILE* file = sf_open(loop.untagged.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    left.resize(static_cast<std::size_t>(info.frames));
    right.resize(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
    return true;
}

void soundTouch(benchmark::State& state)
{
    const bool fromFile = state.range(0) == 1;
    besideEngineDetecting(state, fromFile, [&](std::uint64_t& produced) {
        const double start = threadCpuSeconds();
        std::vector<float> left, right;
        if (!peerInput(fromFile, left, right))
            return -1.0;
        std::vector<float> input(kBlock * 2), output(kBlock * 2 * 4);
        soundtouch::SoundTouch stretcher;
        stretcher.setSampleRate(static_cast<unsigned>(kRate));
        stretcher.setChannels(2);
        stretcher.setTempo(kTargetTempo / kLoopTempo);
        std::uint32_t read = 0;
        const auto frames = static_cast<std::uint32_t>(left.size());
        while (produced < kOutputFrames) {
            // The loop repeats, as it does in the engine.
            for (std::uint32_t i = 0; i < kBlock; ++i, read = (read + 1) % frames) {
                input[2 * i] = left[read];
                input[2 * i + 1] = right[read];
            }
            stretcher.putSamples(input.data(), kBlock);
            unsigned got = 0;
            while ((got = stretcher.receiveSamples(output.data(), kBlock * 4)) > 0)
                produced += got;
        }
        benchmark::DoNotOptimize(output.data());
        return threadCpuSeconds() - start;
    });
}
BENCHMARK(soundTouch)->ArgName("file")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Engine 0: the faster engine (R2), 1: the finer engine (R3); real-time mode, 512-frame blocks.
void rubberBand(benchmark::State& state)
{
    const auto engine = state.range(0) ? RubberBand::RubberBandStretcher::OptionEngineFiner
                                       : RubberBand::RubberBandStretcher::OptionEngineFaster;
    const bool fromFile = state.range(1) == 1;
    besideEngineDetecting(state, fromFile, [&](std::uint64_t& produced) {
        const double start = threadCpuSeconds();
        std::vector<float> left, right;
        if (!peerInput(fromFile, left, right))
            return -1.0;
        std::vector<float> inLeft(kBlock), inRight(kBlock), outLeft(kBlock * 4), outRight(kBlock * 4);
        RubberBand::RubberBandStretcher stretcher(static_cast<std::size_t>(kRate), 2,
            RubberBand::RubberBandStretcher::OptionProcessRealTime
                | RubberBand::RubberBandStretcher::OptionThreadingNever | engine,
            kLoopTempo / kTargetTempo, 1.0);
        // Its start delay is latency, not output: it is produced on top of the stretched loop.
        const std::uint64_t wanted = kOutputFrames + stretcher.getStartDelay();
        std::uint64_t made = 0;
        std::uint32_t read = 0;
        const auto frames = static_cast<std::uint32_t>(left.size());
        while (made < wanted) {
            for (std::uint32_t i = 0; i < kBlock; ++i, read = (read + 1) % frames) {
                inLeft[i] = left[read];
                inRight[i] = right[read];
            }
            const float* inputs[] = { inLeft.data(), inRight.data() };
            stretcher.process(inputs, kBlock, false);
            float* outputs[] = { outLeft.data(), outRight.data() };
            for (int available = stretcher.available(); available > 0; available = stretcher.available())
                made += stretcher.retrieve(outputs, std::min<std::size_t>(available, kBlock * 4));
        }
        produced = made - stretcher.getStartDelay();
        benchmark::DoNotOptimize(outLeft.data());
        return threadCpuSeconds() - start;
    });
}
BENCHMARK(rubberBand)
    ->ArgNames({ "finer", "file" })
    ->Args({ 0, 0 })
    ->Args({ 1, 0 })
    ->Args({ 0, 1 })
    ->Args({ 1, 1 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- Transient detection beside aubio ----

#if TESSARYN_HAVE_AUBIO

struct AubioSettings {
    const char* method;
    uint_t window, hop;
};

// aubioonset's defaults, or its modified Kullback-Leibler detector at a fine hop.
AubioSettings aubioSettings(bool finer)
{
    return finer ? AubioSettings { "mkl", 512, 128 } : AubioSettings { "default", 512, 256 };
}

// aubio's onsets over mono samples in memory, or read from the file by aubio's own source; in frames.
std::vector<double> aubioOnsets(const AubioSettings& settings, const std::vector<float>* mono, const char* path)
{
    std::vector<double> onsets;
    aubio_source_t* source = mono ? nullptr : new_aubio_source(path, 0, settings.hop);
    if (!mono && !source)
        return onsets;
    const uint_t rate = source ? aubio_source_get_samplerate(source) : static_cast<uint_t>(kRate);
    aubio_onset_t* detector = new_aubio_onset(settings.method, settings.window, settings.hop, rate);
    fvec_t* input = new_fvec(settings.hop);
    fvec_t* found = new_fvec(1);
    for (std::size_t at = 0;; at += settings.hop) {
        uint_t read = 0;
        if (source) {
            aubio_source_do(source, input, &read);
        } else {
            read = static_cast<uint_t>(std::min<std::size_t>(settings.hop, mono->size() - std::min(at, mono->size())));
            std::copy_n(mono->data() + std::min(at, mono->size()), read, input->data);
            std::fill(input->data + read, input->data + settings.hop, 0.0f);
        }
        aubio_onset_do(detector, input, found);
        if (found->data[0] != 0.0f)
            onsets.push_back(static_cast<double>(aubio_onset_get_last(detector)));
        if (read < settings.hop)
            break;
    }
    del_fvec(found);
    del_fvec(input);
    del_aubio_onset(detector);
    if (source)
        del_aubio_source(source);
    return onsets;
}

// Our detection and aubio's, in turn, on the same loop. Time: ours; `aubio_cpu_s` and `aubio_over_ours_x`.
void detectionBesideAubio(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    const bool fromFile = state.range(0) == 1;
    const AubioSettings settings = aubioSettings(state.range(1) == 1);
    double ours = 0.0, theirs = 0.0;
    OnsetScore ourScore, theirScore;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        const std::vector<std::uint32_t> found = fromFile
            ? detectInFile(new loop::CAIFFileParser(loop.untagged))
            : loop::CTransientDetector::detect(loop.mono.data(), loop.mono.size(), kRate, kSensitivity);
        const double ourCpu = threadCpuSeconds() - start;
        start = threadCpuSeconds();
        const std::vector<double> heard
            = aubioOnsets(settings, fromFile ? nullptr : &loop.mono, fromFile ? loop.untagged.c_str() : nullptr);
        const double theirCpu = threadCpuSeconds() - start;
        state.SetIterationTime(ourCpu);
        ours += ourCpu;
        theirs += theirCpu;
        ourScore = scoreOnsets(found, loop.transients);
        theirScore = scoreOnsets(heard, loop.transients);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["aubio_cpu_s"] = theirs / n;
    state.counters["aubio_over_ours_x"] = theirs / ours;
    state.counters["onsets_expected"] = static_cast<double>(loop.transients.size());
    reportOnsets(state, "ours", ourScore);
    reportOnsets(state, "aubio", theirScore);
}
BENCHMARK(detectionBesideAubio)
    ->ArgNames({ "file", "mkl" })
    ->Args({ 0, 0 })
    ->Args({ 0, 1 })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#endif

// ---- The pitched path's sound ----

// Power spectrum of a Hann-windowed stretch of a signal, 2^16 points.
std::vector<double> powerSpectrum(const std::vector<float>& signal, std::size_t from)
{
    constexpr std::size_t kPoints = 1 << 16;
    std::vector<std::complex<double>> a(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i)
        a[i] = signal[from + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / kPoints));
    for (std::size_t i = 1, j = 0; i < kPoints; ++i) {
        std::size_t bit = kPoints >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= kPoints; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / double(length));
        for (std::size_t i = 0; i < kPoints; i += length) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < length / 2; ++k, w *= step) {
                const auto u = a[i + k];
                const auto v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
        }
    }
    std::vector<double> power(kPoints / 2);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm(a[k]);
    return power;
}

// A 4-second loop of 8 beats with eighth-note slices, rendered for `seconds` at `tempo` with a pitch ratio.
std::vector<float> renderLoop(const std::vector<float>& samples, float tempo, double pitch, double seconds)
{
    constexpr std::uint32_t kLoopBeats = 8;
    const auto frames = static_cast<std::uint32_t>(samples.size() / 2);
    std::vector<std::int16_t> none;
    stretchtest::StretchFeederRig rig(none, 2, kRate, kLoopBeats, eighthNotes(frames, kLoopBeats), samples);
    rig.feeder().setPitchShift(pitch);
    rig.restart(tempo);
    std::vector<float> left(static_cast<std::size_t>(seconds * kRate)), right(left.size());
    for (std::size_t done = 0; done < left.size(); done += kBlock) {
        const auto n = static_cast<unsigned long>(std::min<std::size_t>(kBlock, left.size() - done));
        rig.render(static_cast<double>(done), n, left.data() + done, right.data() + done);
    }
    return left;
}

// A 440 Hz sine shifted up 3 semitones: the power of the tone alone, the Hann window's main lobe (two bins
// either side of 523.25 Hz), against all the rest, the sidebands that the slices' rate (4 and 8 Hz) puts
// around it included.
void pitchedToneToRest(benchmark::State& state)
{
    const auto frames = static_cast<std::size_t>(4 * kRate);
    std::vector<float> sine(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        sine[2 * i] = sine[2 * i + 1] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * double(i) / kRate));
    const double pitch = std::pow(2.0, 3.0 / 12.0);
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        const std::vector<float> out = renderLoop(sine, static_cast<float>(kLoopTempo), pitch, 6.0);
        state.SetIterationTime(threadCpuSeconds() - start);
        const std::vector<double> power = powerSpectrum(out, static_cast<std::size_t>(kRate));
        const double binWidth = kRate / double(power.size() * 2);
        double tone = 0.0, rest = 0.0;
        for (std::size_t k = 1; k < power.size(); ++k)
            (std::fabs(double(k) * binWidth - 440.0 * pitch) <= 2.0 * binWidth ? tone : rest) += power[k];
        double sidebands = 0.0;
        for (std::size_t k = 1; k < power.size(); ++k) {
            const double distance = std::fabs(double(k) * binWidth - 440.0 * pitch);
            if (distance > 2.0 * binWidth && distance <= 10.0)
                sidebands += power[k];
        }
        state.counters["tone_to_rest_dB"] = 10.0 * std::log10(tone / rest);
        // The part of the rest within 10 Hz of the tone, where the slices' rate puts its sidebands.
        state.counters["sidebands_to_tone_dB"] = 10.0 * std::log10(sidebands / tone);
    }
}
BENCHMARK(pitchedToneToRest)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A sustained A major chord slowed from 120 to 100 BPM: the level of 10 ms windows against the chord's own.
void sustainedChordLevelSwing(benchmark::State& state)
{
    const auto frames = static_cast<std::size_t>(4 * kRate);
    std::vector<float> chord(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        chord[2 * i] = chord[2 * i + 1] = static_cast<float>(0.2
            * (std::sin(2.0 * M_PI * 220.0 * t) + std::sin(2.0 * M_PI * 277.18 * t)
                + std::sin(2.0 * M_PI * 329.63 * t)));
    }
    auto rms = [](const float* x, std::size_t n) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sum += double(x[i]) * x[i];
        return std::sqrt(sum / double(n));
    };
    std::vector<float> left(frames);
    for (std::size_t i = 0; i < frames; ++i)
        left[i] = chord[2 * i];
    const double reference = rms(left.data(), frames);
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        const std::vector<float> out = renderLoop(chord, static_cast<float>(kTargetTempo), 1.0, 8.0);
        state.SetIterationTime(threadCpuSeconds() - start);
        const auto window = static_cast<std::size_t>(0.01 * kRate);
        double lowest = 1e9, highest = -1e9;
        for (std::size_t at = window; at + window <= out.size(); at += window) {
            const double level = 20.0 * std::log10(rms(out.data() + at, window) / reference);
            lowest = std::min(lowest, level);
            highest = std::max(highest, level);
        }
        state.counters["level_lowest_dB"] = lowest;
        state.counters["level_highest_dB"] = highest;
    }
}
BENCHMARK(sustainedChordLevelSwing)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
