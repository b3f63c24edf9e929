// The engine's render entry for 8 to 256 tracks: the time of each 512-frame
// block (all tracks rendered and summed into one stereo mix), as median, 99th
// percentile and worst, beside the 60 % load line of a 512-frame block at
// 44.1 kHz.
// - Plain looping feeders over 2-second files.
// - Stretching feeders over 41 s and 410 s drum loops played at 100 BPM
//   instead of their 120: the cost of a block must not depend on the loop's
//   length, so the 410 s row reports its multiple of the 41 s row.
// - Whole engines: 512 stretched stereo tracks with their panner (pan and
//   gain), level and meter, rendered by the engines' mixers block by block,
//   with the allocations counted on the rendering thread.
// The peer is `sox -m` mixing the same files into a 16-bit AIFF file, each at
// unity and undithered, beside the engine's export program mixing them as looping
// tracks into the same kind of file: both whole processes, run in turn, and the
// figure per block of each is the difference between a long and a short mix (the
// least of three runs each), so that neither's start and file opens are spread
// over blocks. The export program
// makes one engine, whose mixer takes at most 128 tracks. Both mixes are first checked against a mix made
// here offline, and a wrong one ends the program; the first benchmark checks a second of 8 and of 128 files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ExportCheck.h"
#include "OutputCheck.h"
#include "PeerProcess.h"
#include "StretchCheck.h"

#include "Audio/AudioUnitCalls.h"
#include "Audio/NullOutputUnit.h"
#include "Audio/RealtimeThreadMark.h"
#include "Document/CAudioSection.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineTrack.h"
#include "Engine/CFeeder.h"
#include "Engine/Stretch/CStretchFeeder.h"
#include "Engine/Tests/StretchFeederRig.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/Module.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "TestSupport/AllocationCounter.h"

namespace {

constexpr UInt32 kBlock = 512;
constexpr double kRate = 44100.0;
constexpr double kLoadLineMs = 512.0 / kRate * 0.6 * 1000.0;
constexpr int kFiles = 8;
constexpr int kTracksPerMixer = 128;
constexpr std::uint32_t kFileFrames = 2 * 44100;
// Blocks per benchmark iteration, so that even the shortest run gives percentiles.
constexpr int kBlocksPerIteration = 172;
// The stretched loops: 120 BPM drum loops played at 100 BPM.
constexpr float kLoopTempo = 120.0f;
constexpr float kPlayTempo = 100.0f;
constexpr int kStretchFiles = 2;

void putLittleEndian(std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(char((value >> (8 * i)) & 0xff));
}

// Seconds of 16-bit stereo noise bursts, a different seed per file.
void writeLoop(const std::filesystem::path& path, unsigned seed, std::uint32_t frames)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-8000, 8000);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    putLittleEndian(out, 36 + frames * 4, 4);
    out.write("WAVEfmt ", 8);
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 1, 2);
    putLittleEndian(out, 2, 2);
    putLittleEndian(out, std::uint32_t(kRate), 4);
    putLittleEndian(out, std::uint32_t(kRate) * 4, 4);
    putLittleEndian(out, 4, 2);
    putLittleEndian(out, 16, 2);
    out.write("data", 4);
    putLittleEndian(out, frames * 4, 4);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        const bool burst = frame % 11025 < 2000;
        for (int channel = 0; channel < 2; ++channel)
            putLittleEndian(out, std::uint16_t(std::int16_t(burst ? sample(random) : sample(random) / 16)), 2);
    }
}

struct LoopFiles {
    LoopFiles()
    {
        folder = std::filesystem::temp_directory_path() / ("engine-render-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < kFiles; ++i) {
            paths.push_back(folder / ("loop" + std::to_string(i) + ".wav"));
            writeLoop(paths.back(), unsigned(i + 1), kFileFrames);
            sources.emplace_back(new loop::CFileAudioSource(paths.back()));
        }
    }
    ~LoopFiles() { std::filesystem::remove_all(folder); }

    // The same kind of material, `seconds` long, for sox's long and short mixes.
    std::vector<std::filesystem::path> peerFiles(int seconds)
    {
        std::vector<std::filesystem::path> made;
        for (int i = 0; i < kFiles; ++i) {
            made.push_back(folder / ("peer" + std::to_string(seconds) + "-" + std::to_string(i) + ".wav"));
            if (!std::filesystem::exists(made.back()))
                writeLoop(made.back(), unsigned(i + 1), std::uint32_t(seconds * kRate));
        }
        return made;
    }

    // Drum loops of the given length in seconds, tagged with their beats and eighth-note transients.
    const std::vector<loop::IAudioSourceRef>& drumLoops(int seconds)
    {
        auto& made = stretched[seconds];
        if (!made.empty())
            return made;
        const auto frames = std::uint32_t(seconds * kRate);
        const auto beats = std::uint32_t(std::lround(seconds * kLoopTempo / 60.0));
        std::vector<std::uint32_t> eighths;
        for (std::uint32_t i = 0; i < beats * 2; ++i)
            eighths.push_back(std::uint32_t(std::uint64_t(i) * frames / (beats * 2)));
        for (int i = 0; i < kStretchFiles; ++i) {
            const auto path = folder / ("drums" + std::to_string(seconds) + "-" + std::to_string(i) + ".aif");
            stretchtest::writeLoopFile(path, stretchtest::drumLoop(frames, beats, kRate), {}, 2, kRate, beats, eighths);
            made.emplace_back(new loop::CFileAudioSource(path));
        }
        return made;
    }

    std::filesystem::path folder;
    std::vector<std::filesystem::path> paths;
    // Sections of one file share its source, and so its converted samples, as the media manager has them.
    std::vector<loop::IAudioSourceRef> sources;
    std::map<int, std::vector<loop::IAudioSourceRef>> stretched;
};

LoopFiles& loopFiles()
{
    static LoopFiles files;
    return files;
}

double percentile(std::vector<double>& sorted, double fraction)
{
    const auto index = std::size_t(std::ceil(fraction * double(sorted.size()))) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

// Reports the percentiles of the block times and answers the median.
double reportBlockTimes(benchmark::State& state, std::vector<double> blockMs)
{
    if (blockMs.empty())
        return 0.0;
    std::sort(blockMs.begin(), blockMs.end());
    const double p99 = percentile(blockMs, 0.99);
    const double median = percentile(blockMs, 0.5);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["worst_ms"] = blockMs.back();
    state.counters["load_line_ms"] = kLoadLineMs;
    state.counters["p99_of_load_line_%"] = p99 / kLoadLineMs * 100.0;
    return median;
}

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec * 1e-6;
}

long involuntarySwitches()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

// Answers the wall time of each block. On a loaded machine the thread is also taken off its core now and
// then: the blocks' own CPU time and the number of times that happened are reported beside.
template <typename Render>
std::vector<double> timeBlocks(benchmark::State& state, Render&& render, const std::function<void()>& beforePass = {})
{
    std::vector<double> blockMs;
    std::vector<double> cpuMs;
    const long switchesBefore = involuntarySwitches();
    for (auto _ : state) {
        if (beforePass) {
            state.PauseTiming();
            beforePass();
            state.ResumeTiming();
        }
        for (int b = 0; b < kBlocksPerIteration; ++b) {
            const double cpu = threadCpuMs();
            const auto start = std::chrono::steady_clock::now();
            render();
            blockMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            cpuMs.push_back(threadCpuMs() - cpu);
        }
    }
    state.counters["preemptions"] = double(involuntarySwitches() - switchesBefore);
    if (!cpuMs.empty()) {
        std::sort(cpuMs.begin(), cpuMs.end());
        state.counters["p99_cpu_ms"] = percentile(cpuMs, 0.99);
    }
    state.SetItemsProcessed(state.iterations() * kBlocksPerIteration);
    return blockMs;
}

// Each track plays from its own place in the loop, the same places in a short loop as in a long one, so
// that every track reads its own samples and the loops' lengths alone tell the rows apart.
double trackOffsetBeats(std::size_t track, const loop::CAudioSection& section)
{
    return std::fmod(double(track) * 0.31, section.getDuration());
}

// N tracks rendered through their render entries and summed; a mixer takes at most 128 tracks, so larger
// sessions spread them over several engines.
struct RenderEntrySession {
    void addEngineFor(int track, float tempo)
    {
        if (track % kTracksPerMixer == 0) {
            engines.emplace_back(new loop::CEngine());
            engines.back()->setTempoChange(tempo);
        }
    }

    void renderBlock()
    {
        RealtimeThreadMark renderThread;
        std::fill(mixLeft.begin(), mixLeft.end(), 0.0f);
        std::fill(mixRight.begin(), mixRight.end(), 0.0f);
        for (auto& track : tracks) {
            loop::CFeeder::feederAudioSupplierHelper(track->getFeederSwitchData(), time, 2, kBlock, channels, nullptr);
            for (UInt32 i = 0; i < kBlock; ++i) {
                mixLeft[i] += left[i];
                mixRight[i] += right[i];
            }
        }
        time += kBlock;
        benchmark::DoNotOptimize(mixLeft.data());
    }

    // Declared before the tracks, so that the tracks, which point at their engines, go first.
    std::vector<zeltrix::CSharedObjectRef<loop::CEngine>> engines;
    std::vector<loop::CEngineTrackRef> tracks;
    std::vector<loop::CAudioSectionRef> sections;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    float* channels[2] = { left.data(), right.data() };
    std::vector<float> mixLeft = std::vector<float>(kBlock);
    std::vector<float> mixRight = std::vector<float>(kBlock);
    double time = 0.0;
    int pass = 0;
};

// Each track has two looping sections of the 2-second files and switches between them twice a pass.
struct PlainSession : RenderEntrySession {
    explicit PlainSession(int trackCount)
    {
        for (int i = 0; i < trackCount; ++i) {
            addEngineFor(i, 120.0f);
            loop::CEngineTrackRef track(new loop::CEngineTrack(engines.back().getPtr(), nullptr));
            for (int s = 0; s < 2; ++s) {
                loop::CAudioSectionRef section(
                    new loop::CAudioSection(loopFiles().sources[std::size_t(i + s) % kFiles], 0.0, 4.0));
                section->setMode(loop::CAudioSection::kModeOther);
                track->newAudioSection(section);
                sections.push_back(section);
            }
            tracks.push_back(track);
        }
    }

    // Two switches per track during the next pass: the render entry's cue path is part of the cost.
    void cueNextPass()
    {
        const double beat = time / (kRate * 0.5);
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            tracks[i]->cueAudioSectionAtBeat(sections[2 * i + (pass % 2)], beat + 0.5, 0.0, 0.0, false, 1.0, 1.0);
            tracks[i]->cueAudioSectionAtBeat(sections[2 * i + 1 - (pass % 2)], beat + 1.5, 0.25, 0.0, false, 1.0, 1.0);
        }
        ++pass;
    }
};

std::string mixFault(int files, int seconds);
std::string plainFault();
std::string stretchedFault(int seconds, double checkedSeconds);
std::string enginesFault(int seconds, double checkedSeconds);

// Every road's output on small inputs: a plain track plays its file's samples, a stretched track and a whole
// engine's stretched track put the loop's attacks on the new tempo's grid, and both mixes are the offline mix.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state) {
        benchsupport::requireOutput(plainFault(), "BM_RenderEntryPlainFeeders");
        benchsupport::requireOutput(stretchedFault(4, 4.0), "BM_RenderEntryStretchedFeeders");
        benchsupport::requireOutput(enginesFault(4, 4.0), "BM_EnginesStretchedTracksWithPannerLevelAndMeter");
        for (const int files : { 8, 128 })
            benchsupport::requireOutput(mixFault(files, 1), "BM_MixAsProcessesBesideSox");
    }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RenderEntryPlainFeeders(benchmark::State& state)
{
    static std::map<int, std::unique_ptr<PlainSession>> sessions;
    benchsupport::requireOutput(plainFault(), "BM_RenderEntryPlainFeeders");
    auto& session = sessions[int(state.range(0))];
    if (!session)
        session = std::make_unique<PlainSession>(int(state.range(0)));
    reportBlockTimes(state,
        timeBlocks(
            state, [&] { session->renderBlock(); }, [&] { session->cueNextPass(); }));
}
BENCHMARK(BM_RenderEntryPlainFeeders)->Arg(8)->Arg(32)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// A plain track cued to its first section half a beat in plays that file's samples from there on, as the
// timed sessions' tracks do after each cue: the rendered frames are the file's, not silence or another file's.
std::string plainFault()
{
    PlainSession session(1);
    session.tracks[0]->cueAudioSectionAtBeat(session.sections[0], 0.5, 0.0, 0.0, false, 1.0, 1.0);
    std::vector<float> left;
    while (left.size() < kFileFrames)
        session.renderBlock(), left.insert(left.end(), session.mixLeft.begin(), session.mixLeft.end());
    const auto cue = std::size_t(kRate * 0.25);
    std::vector<float> file;
    int channels = 0;
    double rate = 0.0;
    if (!benchsupport::readSoundFile(loopFiles().paths[0], file, channels, rate))
        return "cannot read the loop file";
    const std::vector<float> expected = benchsupport::firstChannel(file, channels);
    double error = 0.0, level = 0.0;
    for (std::size_t i = cue; i < left.size(); ++i) {
        error = std::max(error, double(std::fabs(left[i] - expected[i - cue])));
        level = std::max(level, double(std::fabs(expected[i - cue])));
    }
    for (std::size_t i = 0; i < cue; ++i)
        if (left[i] != 0.0f)
            return "the track sounds before its cue";
    if (!(error <= 1e-4 * level))
        return "the track's samples differ from its file's by up to " + std::to_string(error) + " (level "
            + std::to_string(level) + ")";
    return {};
}

// Each track plays one stretched drum loop from its own place in it.
struct StretchedSession : RenderEntrySession {
    StretchedSession(int trackCount, int seconds)
    {
        const auto& loops = loopFiles().drumLoops(seconds);
        for (int i = 0; i < trackCount; ++i) {
            addEngineFor(i, kPlayTempo);
            const loop::IAudioSourceRef& source = loops[std::size_t(i) % loops.size()];
            loop::CAudioSectionRef section(new loop::CAudioSection(source, 0.0, source->getLengthInBeats()));
            section->setMode(loop::CAudioSection::kModeLoop);
            tracks.emplace_back(static_cast<loop::CEngineTrack*>(engines.back()->newTrack(section).getPtr()));
            sections.push_back(section);
        }
        // A tempo reaches the tracks an engine has.
        for (auto& engine : engines)
            engine->setTempoChange(kPlayTempo);
        for (std::size_t i = 0; i < tracks.size(); ++i)
            tracks[i]->cueAudioSectionAtBeat(sections[i], 0.0, trackOffsetBeats(i, *sections[i]), 0.0, false, 1.0, 1.0);
    }

    bool allStretched() const
    {
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (!dynamic_cast<loop::CStretchFeeder*>(tracks[i]->getFeeder(sections[i]).getPtr())
                || tracks[i]->getTempoState()->m_currentTempo.load() != kPlayTempo)
                return false;
        return true;
    }
};

// Argument 0: the loop's length in seconds; 1: tracks.
void BM_RenderEntryStretchedFeeders(benchmark::State& state)
{
    static std::map<std::pair<int, int>, double> medians;
    const int seconds = int(state.range(0));
    const int trackCount = int(state.range(1));
    benchsupport::requireOutput(stretchedFault(seconds, 8.0), "BM_RenderEntryStretchedFeeders");
    StretchedSession session(trackCount, seconds);
    // The first block switches the feeders in and applies the tempo.
    session.renderBlock();
    if (!session.allStretched()) {
        state.SkipWithError("a track does not stretch its loop");
        return;
    }
    const double median = reportBlockTimes(state, timeBlocks(state, [&] { session.renderBlock(); }));
    medians[{ seconds, trackCount }] = median;
    if (seconds != 41 && medians.count({ 41, trackCount }) && medians[{ 41, trackCount }] > 0.0)
        state.counters["x_of_41s_loop"] = median / medians[{ 41, trackCount }];
}
BENCHMARK(BM_RenderEntryStretchedFeeders)->Args({ 41, 256 })->Args({ 410, 256 })->Unit(benchmark::kMillisecond);

// What is wrong with the first `checkedSeconds` of a `seconds` drum loop played at the new tempo (`left`, from
// its start): its attacks must be the new tempo's eighth notes.
std::string stretchedStartFault(const std::vector<float>& left, int seconds, double checkedSeconds)
{
    const double eighthFrames = kRate * 30.0 / kLoopTempo * kLoopTempo / kPlayTempo;
    const auto eighths = std::size_t(std::lround(std::min(double(seconds), checkedSeconds) * kLoopTempo / 30.0));
    const auto frames = std::size_t(std::lround(double(eighths) * eighthFrames));
    if (left.size() < frames)
        return "too little was rendered";
    return benchsupport::stretchedLoopFault(
        std::vector<float>(left.begin(), left.begin() + std::ptrdiff_t(frames)), kRate, eighths, frames);
}

// One track of the timed sessions' kind over a `seconds` loop, from the loop's start: its first
// `checkedSeconds` of loop, stretched, must put the attacks on the new tempo's grid.
std::string stretchedFault(int seconds, double checkedSeconds)
{
    StretchedSession session(1, seconds);
    std::vector<float> left;
    const double wanted = std::min(double(seconds), checkedSeconds) * kRate * kLoopTempo / kPlayTempo + kBlock;
    while (double(left.size()) < wanted) {
        session.renderBlock();
        left.insert(left.end(), session.mixLeft.begin(), session.mixLeft.end());
    }
    if (!session.allStretched())
        return "the track does not stretch its loop";
    return stretchedStartFault(left, seconds, checkedSeconds);
}

// Whole engines: each track as the engine builds it (panner with pan and gain, level, meter), its stretched
// loop cued from its own beat; every engine's mixer renders one block per cycle on the null output.
struct MixerSession {
    explicit MixerSession(int trackCount, int seconds = 41)
    {
        NullOutputUnit::Register();
        const auto& loops = loopFiles().drumLoops(seconds);
        for (int i = 0; i < trackCount; ++i) {
            if (i % kTracksPerMixer == 0) {
                engines.emplace_back(new loop::CEngine());
                KVMixerSetOutputDevice(engines.back()->getMasterMixer(), kAudioUnitSubType_NullOutput, 0);
            }
            loop::CEngine& engine = *engines.back();
            const loop::IAudioSourceRef& source = loops[std::size_t(i) % loops.size()];
            loop::CAudioSectionRef section(new loop::CAudioSection(source, 0.0, source->getLengthInBeats()));
            section->setMode(loop::CAudioSection::kModeLoop);
            loop::IEngineTrackRef track = engine.newTrack(section);
            track->setMeterEnable(true);
            track->getTrackParam(loop::kEngineTrackParamPan)->setValue(float(i % 21 - 10) / 10.0f);
            track->getTrackParam(loop::kEngineTrackParamVolume)->setValue(0.7f);
            tracks.push_back(track);
            sections.push_back(section);
        }
        // A tempo reaches the tracks an engine has.
        for (auto& engine : engines)
            engine->setTempoChange(kPlayTempo);
        for (std::size_t i = 0; i < tracks.size(); ++i)
            tracks[i]->cueAudioSectionAtBeat(sections[i], 0.0, trackOffsetBeats(i, *sections[i]), 0.0, false, 1.0, 1.0);
        for (auto& engine : engines)
            engine->startTimelinePlay();
        outputs.resize(engines.size());
        for (Output& output : outputs) {
            output.list->mBuffers[0] = { 1, kBlock * sizeof(Float32), output.left.data() };
            output.list->mBuffers[1] = { 1, kBlock * sizeof(Float32), output.right.data() };
        }
    }
    ~MixerSession()
    {
        for (auto& engine : engines)
            engine->stopTimelinePlay();
    }

    bool renderBlock()
    {
        bool rendered = true;
        for (std::size_t e = 0; e < engines.size(); ++e)
            rendered = NullOutputUnit::RenderCycle(engines[e]->getMasterMixer()->GetOutputModule()->GetUnit(), kBlock,
                           hostTime, outputs[e].list.list())
                    == noErr
                && rendered;
        hostTime += NullOutputUnit::FramesToHostTime(kBlock, kRate);
        return rendered;
    }

    // Every engine sounds in one of the next blocks.
    bool sounds()
    {
        std::vector<bool> heard(outputs.size(), false);
        for (int b = 0; b < 64; ++b) {
            renderBlock();
            for (std::size_t e = 0; e < outputs.size(); ++e)
                heard[e] = heard[e]
                    || std::any_of(outputs[e].left.begin(), outputs[e].left.end(), [](Float32 v) { return v != 0.0f; });
        }
        return std::all_of(heard.begin(), heard.end(), [](bool h) { return h; });
    }

    struct Output {
        std::vector<Float32> left = std::vector<Float32>(kBlock);
        std::vector<Float32> right = std::vector<Float32>(kBlock);
        AudioBufferListN<2> list;
    };

    std::vector<zeltrix::CSharedObjectRef<loop::CEngine>> engines;
    std::vector<loop::IEngineTrackRef> tracks;
    std::vector<loop::CAudioSectionRef> sections;
    std::vector<Output> outputs;
    UInt64 hostTime = 1'000'000'000ull;
};

// One whole engine's track of the timed sessions' kind (panned hard left, at 0.7), from the loop's start: the
// engine's left output must put the stretched loop's attacks on the new tempo's grid.
std::string enginesFault(int seconds, double checkedSeconds)
{
    MixerSession session(1, seconds);
    std::vector<float> left;
    const double wanted = std::min(double(seconds), checkedSeconds) * kRate * kLoopTempo / kPlayTempo + kBlock;
    while (double(left.size()) < wanted) {
        if (!session.renderBlock())
            return "the mixer failed to render";
        left.insert(left.end(), session.outputs[0].left.begin(), session.outputs[0].left.end());
    }
    return stretchedStartFault(left, seconds, checkedSeconds);
}

void BM_EnginesStretchedTracksWithPannerLevelAndMeter(benchmark::State& state)
{
    benchsupport::requireOutput(enginesFault(41, 8.0), "BM_EnginesStretchedTracksWithPannerLevelAndMeter");
    MixerSession session(int(state.range(0)));
    // The first blocks settle the glides and switch the feeders in.
    for (int b = 0; b < 8; ++b)
        session.renderBlock();
    bool failed = false;
    const std::uint64_t before = testsupport::realtimeAllocationCount() + testsupport::realtimeFreeCount();
    std::vector<double> blockMs = timeBlocks(state, [&] {
        testsupport::RealtimeThreadScope renderThread;
        failed = !session.renderBlock() || failed;
    });
    const std::uint64_t allocations
        = testsupport::realtimeAllocationCount() + testsupport::realtimeFreeCount() - before;
    reportBlockTimes(state, std::move(blockMs));
    state.counters["render_thread_allocations"] = double(allocations);
    if (failed)
        state.SkipWithError("a mixer failed to render");
    else if (!session.sounds())
        state.SkipWithError("the mix is silent");
    else if (allocations != 0)
        state.SkipWithError("the render thread allocated");
}
BENCHMARK(BM_EnginesStretchedTracksWithPannerLevelAndMeter)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond);

// N of the tracks' files mixed for `seconds` by a program: sox, or the engine's export program. Answers the
// least processor seconds of three runs, which a loaded machine inflates the least, or a negative number when
// it failed.
std::vector<std::filesystem::path> mixedFiles(int files, int seconds)
{
    const auto paths = loopFiles().peerFiles(seconds);
    std::vector<std::filesystem::path> mixed;
    for (int i = 0; i < files; ++i)
        mixed.push_back(paths[std::size_t(i % kFiles)]);
    return mixed;
}

std::filesystem::path mixOutput(bool sox) { return loopFiles().folder / (sox ? "sox.aiff" : "export.aiff"); }

double mixSeconds(int files, int seconds, bool sox, int runs = 3)
{
    const auto paths = loopFiles().peerFiles(seconds);
    const std::string output = mixOutput(sox).string();
    std::vector<std::string> words;
    if (sox)
        words = { "sox", "-m", "-D" };
    else
        words = { TESSARYN_EXPORT_MIX_PROGRAM, std::to_string(seconds), output };
    for (int i = 0; i < files; ++i) {
        if (sox)
            words.insert(words.end(), { "-v", "1" });
        words.push_back(paths[std::size_t(i % kFiles)].string());
    }
    if (sox)
        words.insert(words.end(), { "-b", "16", "-e", "signed-integer", output });
    double least = -1.0;
    for (int run = 0; run < runs; ++run) {
        const std::optional<benchsupport::PeerTimes> times = benchsupport::timePeer(words);
        if (!times)
            return -1.0;
        least = least < 0.0 ? times->cpu : std::min(least, times->cpu);
    }
    return least;
}

// Both programs' mixes of N files for `seconds` against the offline mix.
std::string mixFault(int files, int seconds)
{
    const std::size_t frames = std::size_t(seconds * kRate);
    for (const bool sox : { false, true }) {
        if (mixSeconds(files, seconds, sox, 1) < 0.0)
            return sox ? "sox is not installed or failed" : "the export program failed";
        const std::string fault
            = benchsupport::exportedMixFault(mixOutput(sox), mixedFiles(files, seconds), frames, sox);
        if (!fault.empty())
            return (sox ? "sox: " : "the export program: ") + fault;
    }
    return {};
}

void BM_MixAsProcessesBesideSox(benchmark::State& state)
{
    constexpr int kShort = 2, kLong = 30;
    const int files = int(state.range(0));
    benchsupport::requireOutput(mixFault(files, kShort), "BM_MixAsProcessesBesideSox");
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const double soxShort = mixSeconds(files, kShort, true), soxLong = mixSeconds(files, kLong, true);
        const double ourShort = mixSeconds(files, kShort, false), ourLong = mixSeconds(files, kLong, false);
        if (soxShort < 0.0 || soxLong < 0.0) {
            state.SkipWithError("sox is not installed or failed");
            return;
        }
        if (ourShort < 0.0 || ourLong < 0.0) {
            state.SkipWithError("the export program failed");
            return;
        }
        theirs += soxLong - soxShort;
        ours += ourLong - ourShort;
    }
    const double blocks = (kLong - kShort) * kRate / kBlock * double(state.iterations());
    state.counters["per_block_cpu_ms"] = ours * 1000.0 / blocks;
    state.counters["peer_per_block_cpu_ms"] = theirs * 1000.0 / blocks;
    state.counters["peer_over_ours_x"] = theirs / ours;
    state.counters["load_line_ms"] = kLoadLineMs;
}
BENCHMARK(BM_MixAsProcessesBesideSox)->Arg(8)->Arg(32)->Arg(64)->Arg(128)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
