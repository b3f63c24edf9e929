// The room reverb's kernel at its heaviest: stereo, seven combs in both banks
// (the low band with a decay of its own), eleven reflections per channel and
// both halves of the balance heard. Per block at 48 kHz on noise and silence,
// held or retuned at every block, over a minute beside sox's reverb (eight
// combs and four all-passes per channel) and ffmpeg's aecho with seven taps
// (the harness of KernelPeerBench.h); then the same kernel at 192 kHz, where
// "realtime_factor" above 1 means it keeps up with the rate on one core, and
// what one change of its coefficients costs.
#include "KernelPeerBench.h"

#include "Harnix/Reverb/CKelborVerb.h"

#include <string>
#include <vector>

namespace {

using namespace kernelbench;

CKelborVerb::Settings Heaviest(int n, float rate)
{
    CKelborVerb::Settings s;
    s.mix = 50.0f;
    s.balance = 50.0f;
    s.density = 100.0f;
    s.roomShape = 3;
    s.roomSize = 40.0f + 5.0f * static_cast<float>(n);
    s.reverbTime = 5.0f + static_cast<float>(n);
    s.lowRatio = 60.0f;
    s.lowLevel = -6.0f;
    s.stereoBasis = 1.0f;
    s.diffusion = 100.0f;
    s.spread = 200.0f;
    s.sampleRate = rate;
    return s;
}

std::unique_ptr<CBasicFX> Made(float rate)
{
    auto kernel = std::make_unique<CKelborVerb>(4096);
    kernel->Setup(2, 2, rate);
    kernel->Coefficients(Heaviest(0, rate));
    return kernel;
}

const Kernel kRoomReverb { "KelborVerb", [] { return Made(kRate); },
    [](CBasicFX& k, int n) { As<CKelborVerb>(k).Coefficients(Heaviest(n, kRate)); },
    { { "reverb", "50", "50", "100", "100", "20", "0" },
        { "ffmpeg", "aecho=0.8:0.9:23|31|43|59|67|79|97:0.5|0.45|0.4|0.35|0.3|0.25|0.2" } } };

const bool registered = Register({ &kRoomReverb });

// Stereo noise at 192 kHz in blocks of the argument's frames.
void HighRate(benchmark::State& state)
{
    constexpr float rate = 192000.0f;
    const auto frames = static_cast<std::size_t>(state.range(0));
    std::unique_ptr<CBasicFX> kernel = Made(rate);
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
    std::unique_ptr<CBasicFX> kernel = Made(kRate);
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(As<CKelborVerb>(*kernel).Coefficients(Heaviest(n ^= 1, kRate)));
}
BENCHMARK(CoefficientChange);

} // namespace
