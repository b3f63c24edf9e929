// The framework's DSP units in nanoseconds per sample, beside sox's biquad on
// the same signal (a whole sox run over a long file, so its start-up is spread thin).
// sox's output is first checked against the unit's own (OutputsAreTheWorkMeasured
// checks it on a few blocks), and a wrong one ends the program.
#include "Harnix/DSP/CBiquad.h"
#include "Harnix/DSP/CFFT.h"
#include "Harnix/DSP/CStateVarFilter.h"

#include "OutputCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr float kRate = 48000.0f;
constexpr long kBlock = 512;

std::string SoxBiquadFault(std::size_t length);

// Registered first: the suite runs each program's first benchmark.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state)
        benchsupport::requireOutput(SoxBiquadFault(4 * kBlock), "BM_SoxBiquad");
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

std::vector<float> TestSignal(std::size_t length)
{
    std::vector<float> signal(length);
    unsigned state = 1;
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        signal[i] = 0.5f * std::sin(0.01f * static_cast<float>(i))
            + 0.1f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return signal;
}

void PerSample(benchmark::State& state, double samplesPerIteration)
{
    state.counters["time_per_sample"] = benchmark::Counter(
        samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Biquad(benchmark::State& state)
{
    CProcData data(kBlock);
    data.SetFs(kRate);
    data.m_lFrames = kBlock;
    CBiquad biquad(data);
    biquad.SetQ(2.0f);
    biquad.SetGaindB(6.0f);
    biquad.SetFrequency(1000.0f);
    biquad.SetType(CBiquad::kPeakingEQ);
    std::vector<float> in = TestSignal(kBlock);
    std::vector<float> out(kBlock);
    biquad.SetInput(0, in.data());
    biquad.SetOutput(0, out.data());
    for (auto _ : state) {
        biquad.Process();
        benchmark::DoNotOptimize(out.data());
    }
    PerSample(state, kBlock);
}
BENCHMARK(BM_Biquad);

void BM_StateVariableFilter(benchmark::State& state)
{
    CProcData data(kBlock);
    data.SetFs(kRate);
    data.m_lFrames = kBlock;
    CStateVarFilter filter(data);
    filter.SetParameter(1000.0f, 1.0f, 2.0f, CStateVarFilter::kLowPass);
    std::vector<float> in = TestSignal(kBlock);
    std::vector<float> out(kBlock);
    filter.SetInput(0, in.data());
    filter.SetOutput(0, out.data());
    for (auto _ : state) {
        filter.Process();
        benchmark::DoNotOptimize(out.data());
    }
    PerSample(state, kBlock);
}
BENCHMARK(BM_StateVariableFilter);

void BM_FFT(benchmark::State& state)
{
    const long n = state.range(0);
    CFFT fft;
    fft.Setup(n);
    std::vector<float> data = TestSignal(static_cast<std::size_t>(2 * n + 1));
    for (auto _ : state) {
        fft.Calc(data.data());
        fft.ICalc(data.data());
        for (float& v : data)
            v *= 1.0f / static_cast<float>(n);
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["time_per_point"] = benchmark::Counter(
        static_cast<double>(2 * n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FFT)->Arg(1024)->Arg(4096);

// The peaking unit both sides run.
struct PeakingUnit {
    PeakingUnit()
        : data(kBlock)
        , biquad((data.SetFs(kRate), data))
    {
        biquad.SetQ(2.0f);
        biquad.SetGaindB(6.0f);
        biquad.SetFrequency(1000.0f);
        biquad.SetType(CBiquad::kPeakingEQ);
    }
    CProcData data;
    CBiquad biquad;
};

// The test signal as a raw float file for sox, removed with the object.
struct SignalFile {
    explicit SignalFile(const std::vector<float>& signal)
        : path(std::filesystem::temp_directory_path()
            / ("harnix-bench-signal-" + std::to_string(getpid()) + "-" + std::to_string(signal.size()) + ".f32"))
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(signal.data()), std::streamsize(signal.size() * sizeof(float)));
    }
    ~SignalFile() { std::filesystem::remove(path); }
    std::filesystem::path path;
};

// sox's biquad over `in` into `out` ("-n": nowhere) with the unit's coefficients: its P + B(z)/A(z) as one
// second-order section.
std::string SoxBiquadCommand(const std::filesystem::path& in, const std::string& out)
{
    PeakingUnit unit;
    float c[6];
    unit.biquad.GetB0B1B2C0C1P(c);
    char command[1024];
    std::snprintf(command, sizeof command,
        "sox -t raw -r 48000 -e floating-point -b 32 -c 1 %s %s biquad %.9g %.9g %.9g 1 %.9g %.9g", in.c_str(),
        out.c_str(), c[0] + c[5], c[1] + c[5] * c[4], c[2] + c[5] * c[3], c[4], c[3]);
    return command;
}

// What is wrong with sox's run of the timed command on `length` samples: its output must be the unit's own
// output on the same signal (to a float's rounding, sox computing in doubles) and differ from its input by
// the boost the peak gives, as a biquad that did no work would not.
std::string SoxBiquadFault(std::size_t length)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        return "sox is not installed";
    const std::vector<float> signal = TestSignal(length);
    const SignalFile in(signal);
    const std::filesystem::path outPath = in.path.string() + ".out.f32";
    const std::string command = SoxBiquadCommand(in.path, "-t raw -e floating-point -b 32 " + outPath.string());
    const int status = std::system(command.c_str());
    std::vector<float> theirs(length + 1);
    std::size_t read = 0;
    if (std::FILE* f = std::fopen(outPath.c_str(), "rb")) {
        read = std::fread(theirs.data(), sizeof(float), theirs.size(), f);
        std::fclose(f);
    }
    std::filesystem::remove(outPath);
    if (status != 0)
        return "sox failed";
    if (read != length)
        return "sox wrote " + std::to_string(read) + " samples of " + std::to_string(length);
    PeakingUnit unit;
    unit.data.m_lFrames = kBlock;
    std::vector<float> ours(length, 0.0f), block(kBlock);
    for (std::size_t at = 0; at + kBlock <= length; at += kBlock) {
        unit.biquad.SetInput(0, const_cast<float*>(signal.data() + at));
        unit.biquad.SetOutput(0, block.data());
        unit.biquad.Process();
        std::copy(block.begin(), block.end(), ours.begin() + std::ptrdiff_t(at));
    }
    const std::size_t compared = length / kBlock * kBlock;
    double difference = 0.0, change = 0.0, level = 0.0;
    for (std::size_t i = 0; i < compared; ++i) {
        difference = std::max(difference, double(std::fabs(theirs[i] - ours[i])));
        change = std::max(change, double(std::fabs(theirs[i] - signal[i])));
        level = std::max(level, double(std::fabs(signal[i])));
    }
    if (!(difference <= 1e-4 * level))
        return "sox's output differs from the unit's by up to " + std::to_string(difference);
    if (!(change > 0.01 * level))
        return "sox's output is its input";
    return {};
}

// sox's biquad effect with the same peaking coefficients over 20 s of the same signal.
void BM_SoxBiquad(benchmark::State& state)
{
    const std::size_t length = static_cast<std::size_t>(kRate) * 20;
    benchsupport::requireOutput(SoxBiquadFault(length), "BM_SoxBiquad");
    const SignalFile file(TestSignal(length));
    const std::string command = SoxBiquadCommand(file.path, "-n");
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
    }
    PerSample(state, static_cast<double>(length));
}
BENCHMARK(BM_SoxBiquad)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
