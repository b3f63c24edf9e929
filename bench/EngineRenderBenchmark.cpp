// The engine's render entry with plain looping feeders for 8 to 256 tracks:
// the time of each 512-frame block (all tracks rendered and summed into one
// stereo mix), as median, 99th percentile and worst, beside the 60 % load
// line of a 512-frame block at 44.1 kHz. The peer is `sox -m` mixing the same
// files, timed as a whole and given per block of its output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "CAudioSection.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineTrack.h"
#include "Engine/CFeeder.h"
#include "Plinthe/CFileAudioSource.h"

namespace {

constexpr UInt32 kBlock = 512;
constexpr double kRate = 44100.0;
constexpr double kLoadLineMs = 512.0 / kRate * 0.6 * 1000.0;
constexpr int kFiles = 8;
constexpr int kTracksPerMixer = 128;
constexpr std::uint32_t kFileFrames = 2 * 44100;
// Blocks per benchmark iteration, so that even the shortest run gives percentiles.
constexpr int kBlocksPerIteration = 172;

void putLittleEndian(std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(char((value >> (8 * i)) & 0xff));
}

// Two seconds of 16-bit stereo noise bursts, a different seed per file.
void writeLoop(const std::filesystem::path& path, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-8000, 8000);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    putLittleEndian(out, 36 + kFileFrames * 4, 4);
    out.write("WAVEfmt ", 8);
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 1, 2);
    putLittleEndian(out, 2, 2);
    putLittleEndian(out, std::uint32_t(kRate), 4);
    putLittleEndian(out, std::uint32_t(kRate) * 4, 4);
    putLittleEndian(out, 4, 2);
    putLittleEndian(out, 16, 2);
    out.write("data", 4);
    putLittleEndian(out, kFileFrames * 4, 4);
    for (std::uint32_t frame = 0; frame < kFileFrames; ++frame) {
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
            writeLoop(paths.back(), unsigned(i + 1));
            sources.emplace_back(new loop::CFileAudioSource(paths.back()));
        }
    }
    ~LoopFiles() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::vector<std::filesystem::path> paths;
    // Sections of one file share its source, and so its converted samples, as the media manager has them.
    std::vector<loop::IAudioSourceRef> sources;
};

LoopFiles& loopFiles()
{
    static LoopFiles files;
    return files;
}

// N tracks, each with two looping sections of the files, ready for the render entry; a mixer takes
// at most 128 tracks, so larger sessions spread them over several engines.
struct Session {
    explicit Session(int trackCount)
    {
        for (int i = 0; i < trackCount; ++i) {
            if (i % kTracksPerMixer == 0) {
                engines.emplace_back(new loop::CEngine());
                engines.back()->setTempoChange(120.0f);
            }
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

    void renderBlock()
    {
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

double percentile(std::vector<double>& sorted, double fraction)
{
    const auto index = std::size_t(std::ceil(fraction * double(sorted.size()))) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

void reportBlockTimes(benchmark::State& state, std::vector<double> blockMs)
{
    if (blockMs.empty())
        return;
    std::sort(blockMs.begin(), blockMs.end());
    const double p99 = percentile(blockMs, 0.99);
    state.counters["median_ms"] = percentile(blockMs, 0.5);
    state.counters["p99_ms"] = p99;
    state.counters["worst_ms"] = blockMs.back();
    state.counters["load_line_ms"] = kLoadLineMs;
    state.counters["p99_of_load_line_%"] = p99 / kLoadLineMs * 100.0;
}

void BM_RenderEntryPlainFeeders(benchmark::State& state)
{
    static std::map<int, std::unique_ptr<Session>> sessions;
    auto& session = sessions[int(state.range(0))];
    if (!session)
        session = std::make_unique<Session>(int(state.range(0)));
    std::vector<double> blockMs;
    for (auto _ : state) {
        state.PauseTiming();
        session->cueNextPass();
        state.ResumeTiming();
        for (int b = 0; b < kBlocksPerIteration; ++b) {
            const auto start = std::chrono::steady_clock::now();
            session->renderBlock();
            blockMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        benchmark::DoNotOptimize(session->mixLeft.data());
    }
    reportBlockTimes(state, std::move(blockMs));
    state.SetItemsProcessed(state.iterations() * kBlocksPerIteration);
}
BENCHMARK(BM_RenderEntryPlainFeeders)->Arg(8)->Arg(32)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// sox mixing the same files as the tracks play, per 512-frame block of its output.
void BM_SoxMix(benchmark::State& state)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    std::string command = "sox -m";
    for (int i = 0; i < state.range(0); ++i)
        command += " " + loopFiles().paths[std::size_t(i % kFiles)].string();
    command += " -n 2>/dev/null";
    double totalMs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double blocks = double(kFileFrames) / kBlock;
    state.counters["per_block_ms"] = totalMs / (double(state.iterations()) * blocks);
    state.counters["load_line_ms"] = kLoadLineMs;
}
BENCHMARK(BM_SoxMix)->Arg(8)->Arg(32)->Arg(64)->Arg(256)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
