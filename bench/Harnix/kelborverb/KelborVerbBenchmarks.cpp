// The room reverb's kernel at its heaviest (KelborVerbKernels.cpp): per block
// at 48 kHz on noise and silence, held or retuned at every block, over a minute
// beside sox's reverb and ffmpeg's aecho (the harness of KernelPeerBench.h);
// then the same kernel at 192 kHz, where "realtime_factor" above 1 means it
// keeps up with the rate on one core, and what one change of its coefficients
// costs.
#include "KelborVerbKernels.h"
#include "KernelPeerBench.h"

#include <string>
#include <vector>

namespace {

using namespace kernelbench;
using effectkernels::KelborVerbAt;
using effectkernels::KelborVerbHeaviest;

const bool registered = Register(effectkernels::RoomReverbKernels());

// Stereo noise at 192 kHz in blocks of the argument's frames.
void HighRate(benchmark::State& state)
{
    constexpr float rate = 192000.0f;
    const auto frames = static_cast<std::size_t>(state.range(0));
    std::unique_ptr<CBasicFX> kernel = KelborVerbAt(rate);
    std::vector<float> left = Noise(frames, 1), right = Noise(frames, 2), outLeft(frames), outRight(frames);
    auto d = [frames](std::vector<float>& v) {
        SDXfer x;
        x.samples = v.data();
        x.frames = static_cast<std::int32_t>(frames);
        return x;
    };
    SDXfer in[2] = { d(left), d(right) };
    SDXfer out[2] = { d(outLeft), d(outRight) };
    long position = 0;
    for (auto _ : state) {
        kernel->Process(in, out, position);
        position += static_cast<long>(frames);
        benchmark::DoNotOptimize(outLeft.data());
    }
    state.counters["realtime_factor"]
        = benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(HighRate)->Arg(64)->Arg(512)->Arg(4096)->MinTime(0.2);

// One controller change at the start of a block: every coefficient computed anew.
void CoefficientChange(benchmark::State& state)
{
    std::unique_ptr<CBasicFX> kernel = KelborVerbAt(kRate);
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(As<CKelborVerb>(*kernel).Coefficients(KelborVerbHeaviest(n ^= 1, kRate)));
}
BENCHMARK(CoefficientChange);

} // namespace
