// The offline export of 16 stereo tracks of 41 s, read from 16 WAV files on disk and written as one 16-bit
// big-endian stereo AIFF file, beside `sox -m` mixing the same files into the same kind of file. The
// comparison is between whole processes (start, loading, mixing, writing), run in turn: our export as a
// program of its own, sox as it mixes by default (each input scaled by 1/16, the result dithered to 16 bits),
// and sox told to do our work (every input at unity, `-v 1`, and no dither, `-D`), as the export sums at
// unity and rounds. Time: our wall seconds; `cpu_s` ours, `sox_cpu_s` and `sox_unity_cpu_s` the peer's, with
// `less_cpu_than_sox_x` and `less_cpu_than_sox_unity_x`. The export in this process is timed too, with no
// peer beside it: mixing several inputs is in the sox program, not in its library. TESSARYN_EXPORT_SECONDS
// shortens or lengthens the material. Each benchmark first checks its export against a mix made here offline
// (and sox's at unity against the same), and ends the program when one differs; the first benchmark runs
// those checks on a second of material.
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
#include "ExportCheck.h"
#include "OutputCheck.h"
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
    explicit Material(int length = Seconds())
        : seconds(length)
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

std::vector<std::string> SoxWords(const Material& material, bool unity)
{
    std::vector<std::string> words { "sox", "-m" };
    if (unity)
        words.push_back("-D");
    for (const auto& file : material.files) {
        if (unity)
            words.insert(words.end(), { "-v", "1" });
        words.push_back(file.string());
    }
    words.insert(words.end(), { "-b", "16", "-e", "signed-integer", (material.folder / "sox.aiff").string() });
    return words;
}

std::vector<std::string> ProgramWords(const Material& material)
{
    std::vector<std::string> words { TESSARYN_EXPORT_MIX_PROGRAM, std::to_string(material.seconds),
        (material.folder / "program.aiff").string() };
    for (const auto& file : material.files)
        words.push_back(file.string());
    return words;
}

std::size_t FramesOf(const Material& material)
{
    return std::size_t(material.seconds) * std::size_t(exportbench::kRate);
}

// The export program's file and sox's at unity, each against the offline mix.
std::string ProcessesFault(const Material& material)
{
    if (!benchsupport::timePeer(ProgramWords(material)))
        return "the export program failed";
    std::string fault
        = benchsupport::exportedMixFault(material.folder / "program.aiff", material.files, FramesOf(material));
    if (!fault.empty() || !benchsupport::timePeer(SoxWords(material, true)))
        return fault;
    fault = benchsupport::exportedMixFault(material.folder / "sox.aiff", material.files, FramesOf(material), true);
    return fault.empty() ? fault : "sox at unity: " + fault;
}

std::string InProcessFault(const Material& material)
{
    const std::filesystem::path output = material.folder / "engine.aiff";
    const std::string failure = exportbench::exportMix(material.files, material.seconds, output);
    return failure.empty() ? benchsupport::exportedMixFault(output, material.files, FramesOf(material)) : failure;
}

// Both checks on a second of material.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    const Material material(1);
    for (auto _ : state) {
        benchsupport::requireOutput(ProcessesFault(material), "ExportAsProcessesBesideSox");
        benchsupport::requireOutput(InProcessFault(material), "EngineExportInThisProcess");
    }
}

void ExportAsProcessesBesideSox(benchmark::State& state)
{
    Material& material = SharedMaterial();
    benchsupport::requireOutput(ProcessesFault(material), "ExportAsProcessesBesideSox");
    const std::vector<std::string> program = ProgramWords(material);
    double cpu = 0.0, sox = 0.0, soxUnity = 0.0, wall = 0.0;
    for (auto _ : state) {
        const std::optional<Timing> scaled = benchsupport::timePeer(SoxWords(material, false));
        const std::optional<Timing> unity = benchsupport::timePeer(SoxWords(material, true));
        const std::optional<Timing> ourExport = benchsupport::timePeer(program);
        if (!scaled || !unity) {
            state.SkipWithError("sox is not installed or failed");
            return;
        }
        if (!ourExport) {
            state.SkipWithError("the export program failed");
            return;
        }
        state.SetIterationTime(ourExport->wall);
        cpu += ourExport->cpu;
        wall += ourExport->wall;
        sox += scaled->cpu;
        soxUnity += unity->cpu;
    }
    const auto n = double(state.iterations());
    state.counters["cpu_s"] = cpu / n;
    state.counters["realtime_x"] = double(material.seconds) * n / wall;
    state.counters["sox_cpu_s"] = sox / n;
    state.counters["sox_unity_cpu_s"] = soxUnity / n;
    state.counters["less_cpu_than_sox_x"] = sox / cpu;
    state.counters["less_cpu_than_sox_unity_x"] = soxUnity / cpu;
}

void EngineExportInThisProcess(benchmark::State& state)
{
    Material& material = SharedMaterial();
    benchsupport::requireOutput(InProcessFault(material), "EngineExportInThisProcess");
    double cpuSeconds = 0.0, wall = 0.0;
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
        state.SetIterationTime(took.count());
        cpuSeconds += ProcessCpuSeconds() - cpu;
        wall += took.count();
    }
    const auto n = double(state.iterations());
    state.counters["cpu_s"] = cpuSeconds / n;
    state.counters["realtime_x"] = double(material.seconds) * n / wall;
}

} // namespace

// Each run exports the whole material; --benchmark_repetitions gives medians.
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportAsProcessesBesideSox)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineExportInThisProcess)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
