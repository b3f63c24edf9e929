// The framework's DSP units in nanoseconds per sample, beside sox's biquad on
// the same signal (a whole sox run over a long file, so its start-up is spread thin).
#include "Harnix/DSP/CBiquad.h"
#include "Harnix/DSP/CFFT.h"
#include "Harnix/DSP/CStateVarFilter.h"

#include <benchmark/benchmark.h>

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

// sox's biquad effect with the same peaking coefficients over 20 s of the same signal.
void BM_SoxBiquad(benchmark::State& state)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    const std::size_t length = static_cast<std::size_t>(kRate) * 20;
    const std::filesystem::path file
        = std::filesystem::temp_directory_path() / ("harnix-bench-signal-" + std::to_string(getpid()) + ".f32");
    {
        const std::vector<float> signal = TestSignal(length);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(signal.data()), static_cast<std::streamsize>(length * sizeof(float)));
    }
    CProcData data(kBlock);
    data.SetFs(kRate);
    CBiquad biquad(data);
    biquad.SetQ(2.0f);
    biquad.SetGaindB(6.0f);
    biquad.SetFrequency(1000.0f);
    biquad.SetType(CBiquad::kPeakingEQ);
    float c[6];
    biquad.GetB0B1B2C0C1P(c);
    // The unit's P + B(z)/A(z) as one second-order section.
    char command[512];
    std::snprintf(command, sizeof command,
        "sox -t raw -r 48000 -e floating-point -b 32 -c 1 %s -n biquad %.9g %.9g %.9g 1 %.9g %.9g", file.c_str(),
        c[0] + c[5], c[1] + c[5] * c[4], c[2] + c[5] * c[3], c[4], c[3]);
    for (auto _ : state) {
        if (std::system(command) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
    }
    std::filesystem::remove(file);
    PerSample(state, static_cast<double>(length));
}
BENCHMARK(BM_SoxBiquad)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
