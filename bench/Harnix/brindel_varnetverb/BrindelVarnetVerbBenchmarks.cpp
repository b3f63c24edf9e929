// The gated reverb at its heaviest (seven comb units, five taps each spread
// over the whole five-second input line, the dry path five seconds late) and
// the compact reverb (the same cost at every setting; modulated here), 48 kHz
// stereo in blocks of 64, 512 and 4096 frames on noise and silence, a minute of
// noise through each beside sox's reverb and ffmpeg's aecho (the harness of
// KernelPeerBench.h), and both at 192 kHz stereo in 512-frame blocks, where
// "realtime_factor" is audio seconds per CPU second.
#include "KernelPeerBench.h"

#include "Harnix/Reverb/CBrindel.h"
#include "Harnix/Reverb/CVarnetVerb.h"
#include "Harnix/Reverb/CVarnetVerbShell.h"

namespace {

using namespace kernelbench;

CBrindel::Settings Heaviest(float rate)
{
    CBrindel::Settings s;
    s.originalDelay = 5000.0f;
    s.predelay = s.attack = s.decay = s.hold = s.release = 1000.0f;
    s.sustain = 50.0f;
    s.density = 100.0f;
    s.spread = 200.0f;
    s.sampleRate = rate;
    return s;
}

std::unique_ptr<CBasicFX> MakeBrindel(float rate)
{
    auto kernel = std::make_unique<CBrindel>();
    kernel->Setup(2, 2, rate);
    kernel->Coefficients(Heaviest(rate));
    // The first lines clear at once here rather than over the first blocks.
    kernel->Reset();
    return kernel;
}

// The modulation settings reach the kernel through a host that tells its rate.
CVarnetVerbShell& Host(float rate)
{
    static CVarnetVerbShell host;
    host.SetSamplerate(rate);
    return host;
}

std::unique_ptr<CBasicFX> MakeVarnetVerb(float rate)
{
    auto kernel = std::make_unique<CVarnetVerb>();
    kernel->MyHost(&Host(rate));
    kernel->Setup(2, 2, rate);
    kernel->Coefficients(50.0f, 20.0f, 80.0f, 200.0f, 6000.0f, 400.0f, 100.0f, rate);
    kernel->Coefficients(CVarnetVerb::kModulationRate, 3.0f);
    kernel->Coefficients(CVarnetVerb::kModulationIntensity, 1.0f);
    kernel->Coefficients(CVarnetVerb::kModulationPhase, 90.0f);
    kernel->Reset();
    return kernel;
}

const std::vector<Kernel>& Kernels()
{
    static const std::vector<Kernel> kernels {
        // The alternative settings move only the filters, which apply at once; a shape change
        // would silence the kernel while it clears its lines.
        { "Brindel", [] { return MakeBrindel(kRate); },
            [](CBasicFX& k, int n) {
                CBrindel::Settings s = Heaviest(kRate);
                s.highCut = n ? 5500.0f : 5000.0f;
                As<CBrindel>(k).Coefficients(s);
            },
            { { "reverb", "50", "50", "100", "100", "20", "0" },
                { "ffmpeg", "aecho=0.8:0.9:1000|1800|2500|3200|4000:0.5|0.4|0.3|0.2|0.1" } } },
        { "VarnetVerb", [] { return MakeVarnetVerb(kRate); },
            [](CBasicFX& k, int n) {
                As<CVarnetVerb>(k).Coefficients(
                    50.0f, 20.0f, 80.0f, 200.0f, n ? 5000.0f : 6000.0f, 400.0f, 100.0f, kRate);
            },
            { { "reverb", "80", "50", "100", "100", "20", "0" },
                { "ffmpeg", "aecho=0.8:0.88:60|73|89|107:0.4|0.35|0.3|0.25" } } },
    };
    return kernels;
}

// The heaviest settings at 192 kHz stereo over a second of noise in 512-frame blocks.
void AtTheHighestRate(benchmark::State& state, std::unique_ptr<CBasicFX> (*make)(float))
{
    constexpr float kHighRate = 192000.0f;
    constexpr std::size_t kBlock = 512;
    const auto second = static_cast<std::size_t>(kHighRate);
    Stereo signal(second, false);
    std::unique_ptr<CBasicFX> kernel = make(kHighRate);
    long position = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at + kBlock <= second; at += kBlock, position += long(kBlock))
            signal.Run(*kernel, at, kBlock, position);
        benchmark::DoNotOptimize(signal.outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(second));
    state.counters["realtime_factor"] = benchmark::Counter(
        double(second / kBlock * kBlock) / kHighRate, benchmark::Counter::kIsIterationInvariantRate);
}

const bool registered = [] {
    std::vector<const Kernel*> all;
    for (const Kernel& k : Kernels())
        all.push_back(&k);
    benchmark::RegisterBenchmark("AtTheHighestRate/Brindel", [](benchmark::State& state) {
        AtTheHighestRate(state, &MakeBrindel);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AtTheHighestRate/VarnetVerb", [](benchmark::State& state) {
        AtTheHighestRate(state, &MakeVarnetVerb);
    })->Unit(benchmark::kMillisecond);
    return Register(all);
}();

} // namespace
