// One 41-second stereo drum loop at 120 BPM stretched to 100 BPM, on one thread and to the same output length,
// by the engine's stretching feeder, SoundTouch, Rubber Band's faster (R2) and finer (R3) engines, and sox's
// tempo effect. Every benchmark reports the CPU seconds it spent as its time, so the rows compare directly;
// `cpu_per_output_s` is that time over the seconds of audio produced.
// - In memory: every tool starts from the loop's samples as floats (the engine from its loaded loop).
// - From the file: every tool reads the loop's file first (the engine loads it as it does to play it).
// - Detecting: the engine is given an untagged file and finds its transients first, as the peers analyse
//   their input as they go.
// Transient detection alone beside `aubioonset` on the same file, with the accuracy of both on the loop's
// eighth-note grid; and two measures of the pitched path's sound: the tone-to-rest ratio of a 440 Hz sine
// shifted up 3 semitones, and the level swing of a sustained chord slowed to 100 BPM.
#include "Engine/Tests/StretchFeederRig.h"
#include "PeerProcess.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "TestSupport/TemporaryDirectory.h"

#include <SoundTouch.h>
#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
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
// with its beats and transients, untagged, and as WAV for the peers. Its hats are in opposite phase on the two
// channels; the files for detection carry its left channel on both, so that a mono sum still hears them.
struct DrumLoop {
    std::vector<std::int16_t> interleaved;
    std::vector<float> left, right;
    std::vector<std::uint32_t> transients;
    testsupport::TemporaryDirectory folder;
    std::filesystem::path tagged, untagged, wave;

    DrumLoop()
        : tagged(folder / "tagged.aif")
        , untagged(folder / "untagged.aif")
        , wave(folder / "loop.wav")
    {
        interleaved = stretchtest::drumLoop(kLoopFrames, kBeats, kRate);
        left.resize(kLoopFrames);
        right.resize(kLoopFrames);
        for (std::uint32_t i = 0; i < kLoopFrames; ++i) {
            left[i] = interleaved[2 * i] / 32768.0f;
            right[i] = interleaved[2 * i + 1] / 32768.0f;
        }
        transients = eighthNotes(kLoopFrames, kBeats);
        stretchtest::writeLoopFile(tagged, interleaved, {}, 2, kRate, kBeats, transients);
        std::vector<std::int16_t> leftTwice(interleaved.size());
        for (std::uint32_t i = 0; i < kLoopFrames; ++i)
            leftTwice[2 * i] = leftTwice[2 * i + 1] = interleaved[2 * i];
        writeUntagged(untagged, leftTwice);
        SF_INFO info {};
        info.samplerate = static_cast<int>(kRate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(wave.c_str(), SFM_WRITE, &info);
        if (file) {
            sf_writef_short(file, interleaved.data(), kLoopFrames);
            sf_close(file);
        }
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

// Renders the stretched loop to its end through the rig; answers the frames produced and the peak seen.
std::uint64_t renderStretched(stretchtest::StretchFeederRig& rig, float& peak)
{
    std::vector<float> left(kBlock), right(kBlock);
    rig.restart(kTargetTempo);
    std::uint64_t produced = 0;
    peak = 0.0f;
    while (produced < kOutputFrames) {
        const auto frames = static_cast<unsigned long>(std::min<std::uint64_t>(kBlock, kOutputFrames - produced));
        rig.render(static_cast<double>(produced), frames, left.data(), right.data());
        peak = std::max(peak, std::fabs(left[frames / 2]));
        produced += frames;
    }
    return produced;
}

void checkPeak(benchmark::State& state, float peak)
{
    // Loud enough to be the loop, within a crossfade's peak over full scale.
    if (!(peak > 0.01f && peak <= 1.415f))
        state.SkipWithError("the stretched loop is silent or out of range");
}

void engineFeeder(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    stretchtest::StretchFeederRig rig(loop.interleaved, 2, kRate, kBeats, loop.transients);
    for (auto _ : state) {
        float peak = 0.0f;
        const double start = threadCpuSeconds();
        const std::uint64_t produced = renderStretched(rig, peak);
        report(state, threadCpuSeconds() - start, produced);
        checkPeak(state, peak);
    }
}

// The tagged file loaded as a track loads it (parsed, samples converted and loaded whole), then stretched.
void engineFeederFromTheFile(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    for (auto _ : state) {
        float peak = 0.0f;
        const double start = threadCpuSeconds();
        stretchtest::StretchFeederRig rig(loop::IAudioSourceRef(new loop::CFileAudioSource(loop.tagged)));
        const std::uint64_t produced = renderStretched(rig, peak);
        report(state, threadCpuSeconds() - start, produced);
        checkPeak(state, peak);
    }
}

struct OnsetScore {
    int onGrid = 0; // grid points with an onset within 5 ms
    int offGrid = 0; // onsets with no grid point within 5 ms
};

OnsetScore scoreOnsets(const std::vector<double>& onsetFrames, const std::vector<std::uint32_t>& grid)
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

void reportOnsets(benchmark::State& state, const OnsetScore& score, std::size_t expected)
{
    state.counters["onsets_within_5ms"] = score.onGrid;
    state.counters["onsets_expected"] = static_cast<double>(expected);
    state.counters["false_onsets"] = score.offGrid;
}

// The untagged file's transients found by the loop media, its beats given as the peers are given the tempo.
std::vector<double> detectTransients(const std::filesystem::path& path, loop::IFileParserRef parser)
{
    parser->parse(loop::IFileParser::kParseAll);
    parser->setNumberOfBeats(kBeats);
    parser->deriveTransients();
    std::vector<loop::IFileParser::TransientStruct> found;
    parser->getTransients(found);
    std::vector<double> frames;
    for (const auto& transient : found)
        frames.push_back(transient.mSamplePosition);
    return frames;
}

// The untagged file's transients found first, then the loop stretched along them.
void engineFeederDetectingTransients(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    for (auto _ : state) {
        float peak = 0.0f;
        const double start = threadCpuSeconds();
        loop::IAudioSourceRef source = new loop::CFileAudioSource(loop.untagged);
        const std::vector<double> onsets = detectTransients(loop.untagged, source->getFile()->getFileParserRef());
        stretchtest::StretchFeederRig rig(source);
        const std::uint64_t produced = renderStretched(rig, peak);
        report(state, threadCpuSeconds() - start, produced);
        checkPeak(state, peak);
        reportOnsets(state, scoreOnsets(onsets, loop.transients), loop.transients.size());
    }
}

void stretchWithSoundTouch(
    benchmark::State& state, const std::vector<float>& left, const std::vector<float>& right, double start)
{
    std::vector<float> input(kBlock * 2), output(kBlock * 2 * 4);
    soundtouch::SoundTouch stretcher;
    stretcher.setSampleRate(static_cast<unsigned>(kRate));
    stretcher.setChannels(2);
    stretcher.setTempo(kTargetTempo / kLoopTempo);
    std::uint64_t produced = 0;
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
    report(state, threadCpuSeconds() - start, produced);
    benchmark::DoNotOptimize(output.data());
}

void soundTouch(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    for (auto _ : state)
        stretchWithSoundTouch(state, loop.left, loop.right, threadCpuSeconds());
}

// The WAV file read with libsndfile into floats, then stretched.
void soundTouchFromTheFile(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        SF_INFO info {};
        SNDFILE* file = sf_open(loop.wave.c_str(), SFM_READ, &info);
        if (!file) {
            state.SkipWithError("cannot read the loop's file");
            return;
        }
        std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * 2);
        sf_readf_float(file, interleaved.data(), info.frames);
        sf_close(file);
        std::vector<float> left(static_cast<std::size_t>(info.frames)), right(left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = interleaved[2 * i];
            right[i] = interleaved[2 * i + 1];
        }
        stretchWithSoundTouch(state, left, right, start);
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

// sox reads and writes files; its CPU time is the child's user and system time. It always works from a file.
void soxTempo(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    const std::string out = (loop.folder / "sox-out.wav").string();
    const std::string tempo = std::to_string(kTargetTempo / kLoopTempo);
    for (auto _ : state) {
        const std::optional<double> cpu = benchsupport::runPeer({ "sox", loop.wave.string(), out, "tempo", tempo });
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
}

// ---- Transient detection alone ----

void detectWithTheLoopMedia(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        const std::vector<double> onsets = detectTransients(loop.untagged, new loop::CAIFFileParser(loop.untagged));
        state.SetIterationTime(threadCpuSeconds() - start);
        reportOnsets(state, scoreOnsets(onsets, loop.transients), loop.transients.size());
    }
}

// Argument 0: aubio's default detector; 1: its modified Kullback-Leibler detector at a fine hop, which also
// hears kicks.
void aubioonset(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    const std::string listing = (loop.folder / "aubio.txt").string();
    std::vector<std::string> words = { "aubioonset", "-i", loop.untagged.string() };
    if (state.range(0) == 1)
        words.insert(words.end(), { "-O", "mkl", "-B", "512", "-H", "128" });
    for (auto _ : state) {
        const std::optional<double> cpu = benchsupport::runPeer(words);
        if (!cpu) {
            state.SkipWithError("aubioonset is not installed or failed");
            return;
        }
        state.SetIterationTime(*cpu);
    }
    // Its onsets once more, for the score.
    std::string command = "aubioonset";
    for (std::size_t i = 1; i < words.size(); ++i)
        command += " '" + words[i] + "'";
    std::vector<double> onsets;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        for (double seconds = 0.0; std::fscanf(pipe, "%lf", &seconds) == 1;)
            onsets.push_back(seconds * kRate);
        pclose(pipe);
    }
    reportOnsets(state, scoreOnsets(onsets, loop.transients), loop.transients.size());
}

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

// A 440 Hz sine shifted up 3 semitones: the power within 10 Hz of 523.25 Hz against all the rest.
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
            (std::fabs(double(k) * binWidth - 440.0 * pitch) <= 10.0 ? tone : rest) += power[k];
        state.counters["tone_to_rest_dB"] = 10.0 * std::log10(tone / rest);
    }
}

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

} // namespace

// One pass each by default; ask for --benchmark_repetitions for medians.
BENCHMARK(engineFeeder)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(soundTouch)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(rubberBand)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(engineFeederFromTheFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(soundTouchFromTheFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(soxTempo)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(engineFeederDetectingTransients)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(detectWithTheLoopMedia)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(aubioonset)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pitchedToneToRest)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(sustainedChordLevelSwing)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
