// What a knob moved on the five-band equalizer's shell costs: the kernels it designs anew and the
// graph its editor draws. A program of its own, since the shell links the editors' toolkit and the
// kernels' benchmarks do not.
#include "EffectKernels.h"

#include "Harnix/EQ/Shells/CBroskEQShell.h"

#include <benchmark/benchmark.h>

namespace {

using effectkernels::kRate;

// What a knob moved on the five-band equalizer costs: the render side designs its ten kernels at the
// start of the next block, the editor's side its graph of 329 points.
void BroskControllerChange(benchmark::State& state)
{
    CBroskEQShell shell;
    shell.SetIO(2, 2);
    shell.SetSamplerate(kRate);
    shell.Setup();
    int n = 0;
    for (auto _ : state) {
        shell.CtrlSetValue(CBroskEQShell::kFrequency3, (n ^= 1) ? 1000.0f : 1100.0f);
        shell.ControllerChange(nullptr);
    }
}

void BroskGraph(benchmark::State& state)
{
    CBroskEQShell shell;
    shell.SetIO(2, 2);
    shell.SetSamplerate(kRate);
    shell.Setup();
    // Every band on and shaping the curve.
    for (auto [controller, value] : { std::pair { CBroskEQShell::kMode1, 1.0f }, { CBroskEQShell::kGain2, 6.0f },
             { CBroskEQShell::kGain3, -9.0f }, { CBroskEQShell::kGain4, 4.0f }, { CBroskEQShell::kMode5, 1.0f } })
        shell.CtrlSetValue(controller, value);
    for (auto _ : state) {
        shell.UpdateResponse();
        benchmark::DoNotOptimize(shell.Pixels());
    }
}

BENCHMARK(BroskControllerChange);
BENCHMARK(BroskGraph);

} // namespace
