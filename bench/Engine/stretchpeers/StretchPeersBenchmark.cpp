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
// way), on the drum loop, a slow pad and speech-like syllables, each with known onsets; with the accuracy of
// both on them.
// Each row first checks its own output: the engine's stretch by its length and its attacks on the new
// tempo's eighth notes, each peer's stretch likewise (within the looser bounds of a stretcher that analyses as
// it goes, which a loop repeated unstretched does not meet), our detection by its onsets against the known
// ones, and aubio's by the whole material read; the first benchmark runs those checks on short material.
// Two measures of the pitched path's sound: the ratio of the tone alone (the window's main lobe around it)
// to everything else for a 440 Hz sine shifted up 3 semitones, with the sidebands within 10 Hz of it beside,
// and the level swing of a sustained chord slowed to 100 BPM.
#include "Engine/Tests/StretchFeederRig.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Peaks/CTransientDetector.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "StretchCheck.h"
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
#include <cstdlib>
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

// A mono sound with known onsets, for detection: its samples and its untagged file.
struct Detectable {
    std::vector<float> mono;
    std::vector<std::uint32_t> onsets;
    std::filesystem::path untagged;

    void write()
    {
        static testsupport::TemporaryDirectory folder;
        static int written = 0;
        untagged = folder / ("untagged" + std::to_string(++written) + ".aif");
        std::vector<std::int16_t> interleaved(2 * mono.size());
        for (std::size_t i = 0; i < mono.size(); ++i)
            interleaved[2 * i] = interleaved[2 * i + 1]
                = static_cast<std::int16_t>(std::clamp(mono[i], -1.0f, 1.0f) * 32767.0f);
        writeUntagged(untagged, interleaved);
    }
};

// A slow pad: a four-note chord of soft harmonics at every bar (2 s at 120 BPM) from half a second in, each
// swelling in over 40 ms and fading out over the last 250 ms of its bar.
Detectable makePad(std::uint32_t frames)
{
    Detectable pad;
    pad.mono.assign(frames, 0.0f);
    // Major sevenths in just intonation (4:5:6:7.5) on four roots: their harmonics meet or lie apart, so
    // that no two beat against each other.
    static const double roots[] = { 130.81, 110.00, 87.31, 98.00 };
    static const double ratios[] = { 1.0, 1.25, 1.5, 1.875 };
    const auto bar = static_cast<std::uint32_t>(2.0 * kRate);
    for (std::uint32_t start = bar / 4, n = 0; start + bar <= frames; start += bar, ++n) {
        pad.onsets.push_back(start);
        const double root = roots[n % 4];
        for (std::uint32_t i = start; i < start + bar; ++i) {
            const double t = (i - start) / kRate;
            // A raised-cosine fade: no corner in the level for a detector to take for an attack.
            const double out = std::clamp((1.95 - t) / 0.25, 0.0, 1.0);
            const double swell = std::min(1.0, t / 0.04) * (0.5 - 0.5 * std::cos(M_PI * out));
            double v = 0.0;
            for (int note = 0; note < 4; ++note)
                for (int harmonic = 1; harmonic <= 6; ++harmonic)
                    v += std::sin(2.0 * M_PI * root * ratios[note] * harmonic * t) / (harmonic * 12.0);
            pad.mono[i] += static_cast<float>(0.5 * swell * v);
        }
    }
    pad.write();
    return pad;
}

// Speech-like syllables: a voiced source (a pulse train gliding between 100 and 140 Hz) through two formant
// resonators of one of five vowels, each syllable 120 to 250 ms with an 8 ms rise and a 40 ms fall, some led
// by a plosive's short burst of noise, separated by pauses of 60 to 250 ms over a faint room noise.
Detectable makeSpeech(std::uint32_t frames)
{
    Detectable speech;
    speech.mono.assign(frames, 0.0f);
    std::uint32_t noise = 4242;
    const auto random = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<double>(noise >> 8) / static_cast<double>(1u << 24);
    };
    for (float& v : speech.mono)
        v = static_cast<float>(0.0005 * (2.0 * random() - 1.0));
    static const double vowels[][2] = { { 730, 1090 }, { 270, 2290 }, { 300, 870 }, { 530, 1840 }, { 640, 1190 } };
    std::uint32_t start = static_cast<std::uint32_t>(0.2 * kRate);
    for (int n = 0;; ++n) {
        const double length = 0.12 + 0.13 * random();
        const auto end = start + static_cast<std::uint32_t>(length * kRate);
        if (end + static_cast<std::uint32_t>(0.1 * kRate) >= frames)
            break;
        speech.onsets.push_back(start);
        const double* formants = vowels[n % 5];
        const bool plosive = n % 3 == 0;
        const double f0 = 100.0 + 40.0 * random(), glide = 20.0 * (random() - 0.5);
        // Two resonators at the formants, a third of their frequency wide.
        double state[2][2] = {};
        double phase = 1.0;
        for (std::uint32_t i = start; i < end; ++i) {
            const double t = (i - start) / kRate;
            const double rise = std::min(1.0, t / 0.008), fall = std::min(1.0, (length - t) / 0.04);
            phase += (f0 + glide * t / length) / kRate;
            double source = 0.0;
            if (phase >= 1.0) {
                phase -= 1.0;
                source = 1.0;
            }
            if (plosive && t < 0.006)
                source += 0.6 * (2.0 * random() - 1.0);
            double voiced = 0.0;
            for (int f = 0; f < 2; ++f) {
                const double r = std::exp(-M_PI * formants[f] / 3.0 / kRate);
                const double y
                    = source + 2.0 * r * std::cos(2.0 * M_PI * formants[f] / kRate) * state[f][0] - r * r * state[f][1];
                state[f][1] = state[f][0];
                state[f][0] = y;
                voiced += y * (1.0 - r) * (f == 0 ? 1.0 : 0.5);
            }
            speech.mono[i] += static_cast<float>(0.8 * rise * fall * voiced);
        }
        start = end + static_cast<std::uint32_t>((0.06 + 0.19 * random()) * kRate);
    }
    speech.write();
    return speech;
}

enum DetectionMaterial { kDrums, kPad, kSpeech };

// Each material once: the drum loop's mono sum and its eighth notes, the pad and the speech.
const Detectable& detectable(DetectionMaterial material)
{
    static const Detectable drums = [] {
        Detectable made;
        made.mono = drumLoop().mono;
        made.onsets = drumLoop().transients;
        made.untagged = drumLoop().untagged;
        return made;
    }();
    static const Detectable pad = makePad(kLoopFrames);
    static const Detectable speech = makeSpeech(kLoopFrames);
    return material == kDrums ? drums : material == kPad ? pad : speech;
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

// ---- What each benchmark checks first ----

// One pass of the rig's loop at the target tempo, `frames` of it, the left channel.
std::vector<float> renderedPass(stretchtest::StretchFeederRig& rig, std::uint64_t frames)
{
    std::vector<float> left(frames), right(kBlock);
    rig.restart(kTargetTempo);
    for (std::uint64_t produced = 0; produced < frames;) {
        const auto n = static_cast<unsigned long>(std::min<std::uint64_t>(kBlock, frames - produced));
        rig.render(static_cast<double>(produced), n, left.data() + produced, right.data());
        produced += n;
    }
    return left;
}

// A drum loop of `beats` at 120 BPM stretched to 100 BPM by the rig: its length and its attacks on the new
// eighth notes.
std::string stretchFault(stretchtest::StretchFeederRig& rig, std::uint32_t loopFrames, std::uint32_t beats)
{
    const auto frames = static_cast<std::uint64_t>(loopFrames * kLoopTempo / kTargetTempo);
    return benchsupport::stretchedLoopFault(renderedPass(rig, frames), kRate, beats * 2, frames);
}

// How well detection finds a material's known onsets (within 5 ms): how many it finds, and how many it finds
// where there is none.
struct Accuracy {
    int found;
    int stray;
};

// Detection as it is today: every attack of the drum loop and nothing else; every chord of the pad, with
// stray onsets where its partials swell against each other; a third of the syllables within 5 ms.
// From memory and from the file (its samples rounded to 16 bits).
constexpr Accuracy kTodaysAccuracy[][2]
    = { { { 164, 0 }, { 164, 0 } }, { { 20, 29 }, { 20, 34 } }, { { 40, 80 }, { 40, 80 } } };

// Our detection of a material's onsets, from its samples and from its file: at least as accurate as today.
std::string detectionFault(const Detectable& material, std::uint32_t beats, const Accuracy (&todays)[2])
{
    const auto judge = [&](const std::vector<std::uint32_t>& found, const char* from) {
        const Accuracy least = todays[std::string(from) == "from its file"];
        const OnsetScore score = scoreOnsets(found, material.onsets);
        if (score.onGrid >= least.found && score.offGrid <= least.stray)
            return std::string();
        return std::string(from) + ", " + std::to_string(score.onGrid) + " of " + std::to_string(material.onsets.size())
            + " onsets found within 5 ms (at least " + std::to_string(least.found) + " expected) and "
            + std::to_string(score.offGrid) + " elsewhere (at most " + std::to_string(least.stray) + ")";
    };
    std::string fault
        = judge(loop::CTransientDetector::detect(material.mono.data(), material.mono.size(), kRate, kSensitivity),
            "from memory");
    if (!fault.empty())
        return fault;
    loop::IFileParserRef parser = new loop::CAIFFileParser(material.untagged);
    parser->parse(loop::IFileParser::kParseAll);
    parser->setNumberOfBeats(beats);
    parser->deriveTransients();
    std::vector<loop::IFileParser::TransientStruct> found;
    parser->getTransients(found);
    std::vector<std::uint32_t> frames;
    for (const auto& transient : found)
        frames.push_back(transient.mSamplePosition);
    return judge(frames, "from its file");
}

// The engine's stretch, tagged and detecting, of the drum loop's first `beats`, and detection of every
// material's first `seconds`.
std::string engineFault(std::uint32_t beats)
{
    const DrumLoop& loop = drumLoop();
    const auto frames = static_cast<std::uint32_t>(beats * 60.0 / kLoopTempo * kRate);
    const std::vector<std::int16_t> interleaved(loop.interleaved.begin(), loop.interleaved.begin() + 2 * frames);
    stretchtest::StretchFeederRig tagged(interleaved, 2, kRate, beats, eighthNotes(frames, beats));
    std::string fault = stretchFault(tagged, frames, beats);
    if (!fault.empty())
        return "tagged: " + fault;
    stretchtest::StretchFeederRig detecting(
        interleaved, 2, kRate, beats, loop::CTransientDetector::detect(loop.mono.data(), frames, kRate, kSensitivity));
    fault = stretchFault(detecting, frames, beats);
    return fault.empty() ? fault : "detecting: " + fault;
}

const char* const kMaterialNames[] = { "drums", "pad", "speech" };

// ---- The peers' stretches ----

// SoundTouch stretching a loop (its channels, repeated as the engine repeats a loop) from 120 to 100 BPM until
// it has produced `frames`; answers the frames produced, and puts the first `frames` of the left channel into
// `out` when given.
std::uint64_t soundTouchStretch(const std::vector<float>& left, const std::vector<float>& right, std::uint64_t frames,
    std::vector<float>* out = nullptr)
{
    std::vector<float> input(kBlock * 2), output(kBlock * 2 * 4);
    soundtouch::SoundTouch stretcher;
    stretcher.setSampleRate(static_cast<unsigned>(kRate));
    stretcher.setChannels(2);
    stretcher.setTempo(kTargetTempo / kLoopTempo);
    std::uint32_t read = 0;
    const auto length = static_cast<std::uint32_t>(left.size());
    std::uint64_t produced = 0;
    while (produced < frames) {
        for (std::uint32_t i = 0; i < kBlock; ++i, read = (read + 1) % length) {
            input[2 * i] = left[read];
            input[2 * i + 1] = right[read];
        }
        stretcher.putSamples(input.data(), kBlock);
        unsigned got = 0;
        while ((got = stretcher.receiveSamples(output.data(), kBlock * 4)) > 0) {
            for (unsigned i = 0; out && i < got && out->size() < frames; ++i)
                out->push_back(output[2 * i]);
            produced += got;
        }
    }
    benchmark::DoNotOptimize(output.data());
    return produced;
}

// The same by Rubber Band's faster (R2) or finer (R3) engine, in real-time mode on 512-frame blocks, as its
// library asks: the input led by the silence it prefers, and its start delay, which is latency, not output,
// left out of what it produces.
std::uint64_t rubberBandStretch(bool finer, const std::vector<float>& left, const std::vector<float>& right,
    std::uint64_t frames, std::vector<float>* out = nullptr)
{
    std::vector<float> inLeft(kBlock), inRight(kBlock), outLeft(kBlock * 4), outRight(kBlock * 4);
    RubberBand::RubberBandStretcher stretcher(static_cast<std::size_t>(kRate), 2,
        RubberBand::RubberBandStretcher::OptionProcessRealTime | RubberBand::RubberBandStretcher::OptionThreadingNever
            | (finer ? RubberBand::RubberBandStretcher::OptionEngineFiner
                     : RubberBand::RubberBandStretcher::OptionEngineFaster),
        kLoopTempo / kTargetTempo, 1.0);
    const std::uint64_t delay = stretcher.getStartDelay();
    std::uint64_t made = 0;
    std::uint32_t read = 0;
    const auto length = static_cast<std::uint32_t>(left.size());
    for (std::size_t pad = stretcher.getPreferredStartPad(); pad > 0;) {
        const std::size_t n = std::min<std::size_t>(pad, kBlock);
        std::fill(inLeft.begin(), inLeft.end(), 0.0f);
        std::fill(inRight.begin(), inRight.end(), 0.0f);
        const float* inputs[] = { inLeft.data(), inRight.data() };
        stretcher.process(inputs, n, false);
        pad -= n;
    }
    while (made < frames + delay) {
        for (std::uint32_t i = 0; i < kBlock; ++i, read = (read + 1) % length) {
            inLeft[i] = left[read];
            inRight[i] = right[read];
        }
        const float* inputs[] = { inLeft.data(), inRight.data() };
        stretcher.process(inputs, kBlock, false);
        float* outputs[] = { outLeft.data(), outRight.data() };
        for (int available = stretcher.available(); available > 0; available = stretcher.available()) {
            const std::size_t got = stretcher.retrieve(outputs, std::min<std::size_t>(available, kBlock * 4));
            for (std::size_t i = 0; out && i < got && out->size() < frames; ++i)
                if (made + i >= delay)
                    out->push_back(outLeft[i]);
            made += got;
        }
    }
    benchmark::DoNotOptimize(outLeft.data());
    return made - delay;
}

enum Peer { kSoundTouch, kRubberBandFaster, kRubberBandFiner };
const char* const kPeerNames[] = { "SoundTouch", "Rubber Band's faster engine", "Rubber Band's finer engine" };

std::uint64_t peerStretch(Peer peer, const std::vector<float>& left, const std::vector<float>& right,
    std::uint64_t frames, std::vector<float>* out = nullptr)
{
    return peer == kSoundTouch ? soundTouchStretch(left, right, frames, out)
                               : rubberBandStretch(peer == kRubberBandFiner, left, right, frames, out);
}

// What is wrong with a peer's stretch of the drum loop's first `beats` from 120 to 100 BPM: its length, and its
// attacks on the new tempo's eighth notes as closely as a peer's are judged.
std::string peerFault(Peer peer, std::uint32_t beats)
{
    const DrumLoop& loop = drumLoop();
    const auto frames = static_cast<std::size_t>(beats * 60.0 / kLoopTempo * kRate);
    const std::vector<float> left(loop.left.begin(), loop.left.begin() + std::ptrdiff_t(frames));
    const std::vector<float> right(loop.right.begin(), loop.right.begin() + std::ptrdiff_t(frames));
    const auto stretched = static_cast<std::uint64_t>(frames * kLoopTempo / kTargetTempo);
    std::vector<float> out;
    peerStretch(peer, left, right, stretched, &out);
    const std::string fault
        = benchsupport::stretchedLoopFault(out, kRate, beats * 2, stretched, 0, benchsupport::kPeerStretch);
    return fault.empty() ? fault : std::string(kPeerNames[peer]) + ": " + fault;
}

bool peerInput(bool fromFile, std::vector<float>& left, std::vector<float>& right);

// What is wrong with the loop the peers read from its file: it must be the loop's samples.
std::string peerInputFault()
{
    std::vector<float> left, right;
    if (!peerInput(true, left, right))
        return "libsndfile cannot read the untagged loop";
    const DrumLoop& loop = drumLoop();
    if (left.size() != loop.left.size())
        return "libsndfile reads " + std::to_string(left.size()) + " frames of the loop's "
            + std::to_string(loop.left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        if (std::fabs(left[i] - loop.left[i]) > 1.0f / 32768.0f
            || std::fabs(right[i] - loop.right[i]) > 1.0f / 32768.0f)
            return "libsndfile reads frame " + std::to_string(i) + " of the loop as another";
    return {};
}

#if TESSARYN_HAVE_AUBIO
std::string aubioFileFault(const Detectable& sound);
#endif

// What is wrong with the stretch checks themselves: the drum loop's first `beats` repeated unstretched to the
// stretched length must fail both the engine's and a peer's.
std::string stretchCheckFault(std::uint32_t beats)
{
    const auto frames = static_cast<std::size_t>(beats * 60.0 / kLoopTempo * kRate);
    const auto stretched = static_cast<std::size_t>(frames * kLoopTempo / kTargetTempo);
    std::vector<float> repeated(stretched);
    for (std::size_t i = 0; i < stretched; ++i)
        repeated[i] = drumLoop().left[i % frames];
    for (const benchsupport::AttackJudgement& judgement : { benchsupport::kOurStretch, benchsupport::kPeerStretch })
        if (benchsupport::stretchedLoopFault(repeated, kRate, beats * 2, stretched, 0, judgement).empty())
            return "a loop repeated unstretched passes the stretch check";
    return {};
}

// Every check: the engine's and each peer's stretches of 8 beats of the drum loop, the loop the peers read from
// its file, and detection on each material, which costs little.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state) {
        benchsupport::requireOutput(stretchCheckFault(8), "the stretch check");
        benchsupport::requireOutput(engineFault(8), "engineTagged and the peers' rows");
        for (const Peer peer : { kSoundTouch, kRubberBandFaster, kRubberBandFiner })
            benchsupport::requireOutput(peerFault(peer, 8), "the peers' rows");
        benchsupport::requireOutput(peerInputFault(), "the peers' rows from the file");
#if TESSARYN_HAVE_AUBIO
        for (const DetectionMaterial m : { kDrums, kPad, kSpeech })
            benchsupport::requireOutput(
                aubioFileFault(detectable(m)), (std::string("detectionBesideAubio on ") + kMaterialNames[m]).c_str());
#endif
        for (const DetectionMaterial m : { kDrums, kPad, kSpeech })
            benchsupport::requireOutput(detectionFault(detectable(m), kBeats, kTodaysAccuracy[m]),
                (std::string("detectionBesideAubio on ") + kMaterialNames[m]).c_str());
    }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The engine ----

// Given the transients, as a tagged loop: from its samples in memory, or from its file.
void engineTagged(benchmark::State& state)
{
    const DrumLoop& loop = drumLoop();
    const bool fromFile = state.range(0) == 1;
    benchsupport::requireOutput(engineFault(kBeats), "engineTagged");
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
    benchsupport::requireOutput(engineFault(kBeats), "the engine beside a peer");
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
    benchsupport::requireOutput(peerFault(kSoundTouch, kBeats), "soundTouch");
    besideEngineDetecting(state, fromFile, [&](std::uint64_t& produced) {
        const double start = threadCpuSeconds();
        std::vector<float> left, right;
        if (!peerInput(fromFile, left, right))
            return -1.0;
        produced = soundTouchStretch(left, right, kOutputFrames);
        return threadCpuSeconds() - start;
    });
}
BENCHMARK(soundTouch)->ArgName("file")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Engine 0: the faster engine (R2), 1: the finer engine (R3); real-time mode, 512-frame blocks.
void rubberBand(benchmark::State& state)
{
    const bool finer = state.range(0) == 1;
    const bool fromFile = state.range(1) == 1;
    benchsupport::requireOutput(peerFault(finer ? kRubberBandFiner : kRubberBandFaster, kBeats), "rubberBand");
    besideEngineDetecting(state, fromFile, [&](std::uint64_t& produced) {
        const double start = threadCpuSeconds();
        std::vector<float> left, right;
        if (!peerInput(fromFile, left, right))
            return -1.0;
        produced = rubberBandStretch(finer, left, right, kOutputFrames);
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

// aubio's onsets over mono samples in memory, or read from the file by aubio's own source; in frames. Adds the
// frames it heard to `heard`.
std::vector<double> aubioOnsets(
    const AubioSettings& settings, const std::vector<float>* mono, const char* path, std::size_t& heard)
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
        heard += read;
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

// What is wrong with aubio's work on a material: it must hear all of it, from memory or from its file.
std::string aubioFault(const Detectable& sound, const AubioSettings& settings, bool fromFile)
{
    std::size_t heard = 0;
    aubioOnsets(settings, fromFile ? nullptr : &sound.mono, fromFile ? sound.untagged.c_str() : nullptr, heard);
    if (heard == sound.mono.size())
        return {};
    return std::string("aubio heard ") + std::to_string(heard) + " frames of the " + std::to_string(sound.mono.size())
        + (fromFile ? " in the file" : " given");
}

// The same for its file, with aubioonset's defaults.
std::string aubioFileFault(const Detectable& sound) { return aubioFault(sound, aubioSettings(false), true); }

// Our detection and aubio's, in turn and each going first every other time, on the same material (0 the
// drum loop, 1 the pad, 2 the speech; all 41 s). Time: ours; `aubio_cpu_s`, `aubio_over_ours_x` (the median
// of each turn's) and the machine's load average as the runs end. Ours is first checked to find every onset of
// the material within 5 ms and nothing else.
void detectionBesideAubio(benchmark::State& state)
{
    const auto material = static_cast<DetectionMaterial>(state.range(0));
    const Detectable& sound = detectable(material);
    const bool fromFile = state.range(1) == 1;
    const AubioSettings settings = aubioSettings(state.range(2) == 1);
    const std::string name = std::string("detectionBesideAubio on ") + kMaterialNames[material];
    benchsupport::requireOutput(detectionFault(sound, kBeats, kTodaysAccuracy[material]), name.c_str());
    benchsupport::requireOutput(aubioFault(sound, settings, fromFile), name.c_str());
    double ours = 0.0, theirs = 0.0;
    std::vector<double> ratios;
    OnsetScore ourScore, theirScore;
    bool aubioFirst = false;
    for (auto _ : state) {
        std::vector<std::uint32_t> found;
        std::vector<double> heard;
        std::size_t read = 0;
        double ourCpu = 0.0, theirCpu = 0.0;
        const auto runOurs = [&] {
            const double start = threadCpuSeconds();
            found = fromFile
                ? detectInFile(new loop::CAIFFileParser(sound.untagged))
                : loop::CTransientDetector::detect(sound.mono.data(), sound.mono.size(), kRate, kSensitivity);
            ourCpu = threadCpuSeconds() - start;
        };
        const auto runAubio = [&] {
            const double start = threadCpuSeconds();
            heard = aubioOnsets(
                settings, fromFile ? nullptr : &sound.mono, fromFile ? sound.untagged.c_str() : nullptr, read);
            theirCpu = threadCpuSeconds() - start;
        };
        if (aubioFirst)
            runAubio();
        runOurs();
        if (!aubioFirst)
            runAubio();
        aubioFirst = !aubioFirst;
        if (read != sound.mono.size())
            benchsupport::requireOutput(aubioFault(sound, settings, fromFile), name.c_str());
        state.SetIterationTime(ourCpu);
        ours += ourCpu;
        theirs += theirCpu;
        ratios.push_back(theirCpu / ourCpu);
        ourScore = scoreOnsets(found, sound.onsets);
        theirScore = scoreOnsets(heard, sound.onsets);
    }
    std::sort(ratios.begin(), ratios.end());
    const auto n = static_cast<double>(state.iterations());
    state.counters["aubio_cpu_s"] = theirs / n;
    state.counters["aubio_over_ours_x"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["onsets_expected"] = static_cast<double>(sound.onsets.size());
    double load = 0.0;
    state.counters["load_average"] = ::getloadavg(&load, 1) == 1 ? load : -1.0;
    reportOnsets(state, "ours", ourScore);
    reportOnsets(state, "aubio", theirScore);
}
BENCHMARK(detectionBesideAubio)
    ->ArgNames({ "drums_pad_speech", "file", "mkl" })
    ->ArgsProduct({ { kDrums, kPad, kSpeech }, { 0, 1 }, { 0, 1 } })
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
