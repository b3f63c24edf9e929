// The equalizer kernels (EQKernels.cpp) held or retuned at every block (the
// glides never settle), per block and over a minute beside sox or ffmpeg doing
// comparable work (the harness of KernelPeerBench.h), and what a knob moved on
// the five-band equalizer costs.
#include "KernelPeerBench.h"

#include "Harnix/EQ/CBroskEQShell.h"

namespace {

using namespace kernelbench;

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

const bool registered = Register(effectkernels::EQKernels(), "retuned");

BENCHMARK(BroskControllerChange);
BENCHMARK(BroskGraph);

} // namespace
