// The offline export of 16 stereo tracks of 41 s, read from 16 WAV files on
// disk and written as one 16-bit big-endian stereo AIFF file, beside `sox -m`
// mixing the same files into the same kind of file. The export runs in this
// process and again as a program of its own, so that both sides are also timed
// as whole processes (start, loading, mixing, writing). Each row reports its
// wall time as its time, its CPU time, its multiple of real time and its
// speed-up over sox. TESSARYN_EXPORT_SECONDS shortens or lengthens the material.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "EngineExport.h"
#include "PeerProcess.h"
#include "TestSupport/TemporaryDirectory.h"

namespace {

constexpr int kTracks = 16;

int Seconds()
{
    const char* text = std::getenv("TESSARYN_EXPORT_SECONDS");
    const long seconds = text ? std::strtol(text, nullptr, 10) : 41;
    return seconds > 0 && seconds < 3600 ? int(seconds) : 41;
}

void PutLE(std::FILE* file, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc(int((value >> (8 * i)) & 0xFF), file);
}

// The material: each track loops one second of its own pair of sines, as 16-bit samples in a WAV file.
struct Material {
    Material()
        : seconds(Seconds())
    {
        for (int t = 0; t < kTracks; ++t)
            files.push_back(WriteWAV(t));
    }

    std::filesystem::path WriteWAV(int t) const
    {
        const auto rate = std::uint32_t(exportbench::kRate);
        std::vector<std::int16_t> loop(std::size_t(rate) * 2);
        for (std::uint32_t i = 0; i < rate; ++i)
            for (std::uint32_t c = 0; c < 2; ++c)
                loop[i * 2 + c] = std::int16_t(2000.0 * std::sin(2.0 * M_PI * (110.0 * (t + 1) + 3.0 * c) * i / rate));
        const auto path = folder / ("track" + std::to_string(t) + ".wav");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            std::abort();
        const std::uint64_t bytes = std::uint64_t(seconds) * rate * 4;
        std::fputs("RIFF", file);
        PutLE(file, 36 + bytes, 4);
        std::fputs("WAVEfmt ", file);
        PutLE(file, 16, 4);
        PutLE(file, 1, 2);
        PutLE(file, 2, 2);
        PutLE(file, rate, 4);
        PutLE(file, rate * 4, 4);
        PutLE(file, 4, 2);
        PutLE(file, 16, 2);
        std::fputs("data", file);
        PutLE(file, bytes, 4);
        for (int s = 0; s < seconds; ++s)
            std::fwrite(loop.data(), sizeof(std::int16_t), loop.size(), file);
        std::fclose(file);
        return path;
    }

    int seconds;
    testsupport::TemporaryDirectory folder;
    std::vector<std::filesystem::path> files;
};

Material& SharedMaterial()
{
    static Material material;
    return material;
}

using Timing = benchsupport::PeerTimes;

double ProcessCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

Timing g_sox;

void Report(benchmark::State& state, const Timing& timing)
{
    const Material& material = SharedMaterial();
    state.SetIterationTime(timing.wall);
    state.counters["cpu_s"] = timing.cpu;
    state.counters["realtime_x"] = double(material.seconds) / timing.wall;
    if (g_sox.wall > 0.0 && &timing != &g_sox) {
        state.counters["faster_than_sox_x"] = g_sox.wall / timing.wall;
        state.counters["less_cpu_than_sox_x"] = g_sox.cpu / timing.cpu;
    }
}

void SoxMix(benchmark::State& state)
{
    Material& material = SharedMaterial();
    std::vector<std::string> words { "sox", "-m" };
    for (const auto& file : material.files)
        words.push_back(file.string());
    words.insert(words.end(), { "-b", "16", "-e", "signed-integer", (material.folder / "sox.aiff").string() });
    for (auto _ : state) {
        const std::optional<Timing> sox = benchsupport::timePeer(words);
        if (!sox) {
            state.SkipWithError("sox is not installed or failed");
            return;
        }
        g_sox = *sox;
        Report(state, g_sox);
    }
}

void EngineExportInThisProcess(benchmark::State& state)
{
    Material& material = SharedMaterial();
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        const std::string failure
            = exportbench::exportMix(material.files, material.seconds, material.folder / "engine.aiff");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        const Timing timing { took.count(), ProcessCpuSeconds() - cpu };
        Report(state, timing);
    }
}

void EngineExportAsAProcess(benchmark::State& state)
{
    Material& material = SharedMaterial();
    std::vector<std::string> words { TESSARYN_EXPORT_MIX_PROGRAM, std::to_string(material.seconds),
        (material.folder / "program.aiff").string() };
    for (const auto& file : material.files)
        words.push_back(file.string());
    for (auto _ : state) {
        const std::optional<Timing> timing = benchsupport::timePeer(words);
        if (!timing) {
            state.SkipWithError("the export program failed");
            return;
        }
        Report(state, *timing);
    }
}

} // namespace

// Each run exports the whole material; sox runs first so that the others can report their ratios.
BENCHMARK(SoxMix)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineExportInThisProcess)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineExportAsAProcess)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
