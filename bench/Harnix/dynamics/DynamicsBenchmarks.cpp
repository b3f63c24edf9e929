// The dynamics kernels (DynamicsKernels.cpp) at their costliest settings on
// 48 kHz stereo, per block and beside sox and ffmpeg effects that do comparable
// work (KernelBench.h), and what a controller change of the multiband effect
// costs.
#include "KernelBench.h"

#include "Harnix/Dynamics/CMBCompressor.h"

namespace {

using kernelbench::kRate;

// A controller change of the multiband effect rebuilds every band's gain table on the render thread
// before the next block: four bands, each of 1023 powers, here alternating between two settings.
void MultibandCoefficients(benchmark::State& state)
{
    CMBCompressor kernel;
    kernel.Setup(2, 2, 512, kRate);
    CMBCompressor::tParameter bands[4] {};
    const float crossovers[4] = { 8000.0f, 2000.0f, 250.0f, 20.0f };
    for (int j = 0; j < 4; ++j)
        bands[j] = { { crossovers[j], 1.0f, 0.0f, -20.0f, -50.0f, 3.0f, -30.0f, 8.0f, 0.0f, 5.0f, 200.0f, 1.0f } };
    long round = 0;
    for (auto _ : state) {
        bands[round & 3].values[CMBCompressor::kCompressorThreshold] = (round & 1) ? -30.0f : -31.0f;
        benchmark::DoNotOptimize(kernel.Coefficients(4.0f, 20.0f, 0.0f, bands, kRate));
        ++round;
    }
}

const bool registered = kernelbench::Register(effectkernels::DynamicsKernels());

} // namespace

BENCHMARK(MultibandCoefficients)->Unit(benchmark::kMicrosecond);
