// The dynamics kernels at their costliest settings on 48 kHz stereo, per block and beside sox and
// ffmpeg effects that do comparable work (the runs are KernelBench.h's).
#include "KernelBench.h"

#include "Harnix/Dynamics/CCompressor.h"
#include "Harnix/Dynamics/CDeEsser.h"
#include "Harnix/Dynamics/CFennick.h"
#include "Harnix/Dynamics/CLevelmeterShell.h"
#include "Harnix/Dynamics/CLimiter.h"
#include "Harnix/Dynamics/CMBCompressor.h"
#include "Harnix/Dynamics/CTorvelle.h"
#include "Harnix/Dynamics/CWBPan.h"

namespace {

using kernelbench::BlockArgs;
using kernelbench::Ffmpeg;
using kernelbench::kRate;

// A tone and hiss whose level swings by 30 dB every quarter second, with a sibilant band: every
// kernel keeps changing its gain.
std::vector<float> BusySignal(std::size_t frames, int channel)
{
    return kernelbench::MakeBusySignal({ 11u, 0.9f, 0.03f, 220.0f, 0.6f, 6500.0f, 0.3f, 0.1f }, frames, channel);
}

// Compressor, Expander and Varnet Compressor share this kernel; its dearest path is the linked
// stereo side chain with mean-square detection, a full knee and the hard clipper. A ratio below 1
// expands.
std::unique_ptr<CBasicFX> CompressorKernel(float ratio)
{
    auto kernel = std::make_unique<CCompressor>();
    kernel->Setup(2, 2);
    kernel->SetKeyInput(2);
    kernel->Coefficients(-40.0f, ratio, 1.0f, 100.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 2.0f, kRate);
    return kernel;
}

std::unique_ptr<CBasicFX> Compressor() { return CompressorKernel(30.0f); }
std::unique_ptr<CBasicFX> Expander() { return CompressorKernel(0.5f); }

std::unique_ptr<CBasicFX> DeEsser()
{
    auto kernel = std::make_unique<CDeEsser>();
    kernel->Setup(2, 2);
    kernel->Coefficients(-20.0f, 100.0f, 6000.0f, 6000.0f, 10.0f, 0.0f, kRate);
    return kernel;
}

std::unique_ptr<CBasicFX> Limiter()
{
    auto kernel = std::make_unique<CLimiter>();
    kernel->Setup(2, 2, kRate);
    kernel->Coefficients(6.0f, 10.0f, 1.0f, 2.0f, -1.0f, kRate);
    return kernel;
}

// Input +10 dB and the full 12 dB raise: nearly every half-wave is an excursion with its own curve.
std::unique_ptr<CBasicFX> Fennick()
{
    auto kernel = std::make_unique<CFennick>();
    kernel->Setup(2, 2, kRate);
    kernel->Coefficients(10.0f, 12.0f, -1.0f, kRate);
    return kernel;
}

// Stereo, both phases shaped, the longest look-ahead.
std::unique_ptr<CBasicFX> Torvelle()
{
    auto kernel = std::make_unique<CTorvelle>();
    kernel->Setup(2, 2, kRate);
    kernel->Coefficients(5.0f, 500.0f, 100.0f, -100.0f, -60.0f, 100.0f, 0.0f, kRate);
    return kernel;
}

// Four bands, 20 ms look-ahead, every band expanding and compressing hard.
std::unique_ptr<CBasicFX> Multiband()
{
    auto kernel = std::make_unique<CMBCompressor>();
    kernel->Setup(2, 2, 4096, kRate);
    CMBCompressor::tParameter bands[4] {};
    const float crossovers[4] = { 8000.0f, 2000.0f, 250.0f, 20.0f };
    for (int j = 0; j < 4; ++j)
        bands[j] = { { crossovers[j], 1.0f, 0.0f, -20.0f, -50.0f, 3.0f, -30.0f, 8.0f, 0.0f, 5.0f, 200.0f, 1.0f } };
    kernel->Coefficients(4.0f, 20.0f, 0.0f, bands, kRate);
    return kernel;
}

std::unique_ptr<CBasicFX> WidthBalance()
{
    auto kernel = std::make_unique<CWBPan>();
    kernel->Coefficients(40.0f, -3.0f, 30.0f);
    return kernel;
}

// The level meter has no kernel: its shell measures and copies in Execute. It runs here
// through a kernel-shaped adapter so that it shares the block and peer runs.
class LevelmeterAdapter : public CBasicFX {
public:
    LevelmeterAdapter()
    {
        m_shell.SetIO(2, 2);
        m_shell.SetSamplerate(kRate);
        m_shell.SetMaxProcessSize(4096);
        m_shell.Setup();
    }
    long OnProcess(SDXfer* in, SDXfer* out) override
    {
        m_shell.SetActProcessSize(in[0].frames);
        m_shell.Execute(in, out);
        return in[0].frames;
    }

private:
    CLevelmeterShell m_shell;
};

std::unique_ptr<CBasicFX> Levelmeter() { return std::make_unique<LevelmeterAdapter>(); }

void Blocks(benchmark::State& state, kernelbench::Factory make) { kernelbench::Blocks(state, make, &BusySignal); }

void CompressorBlocks(benchmark::State& state) { Blocks(state, &Compressor); }
void ExpanderBlocks(benchmark::State& state) { Blocks(state, &Expander); }
void DeEsserBlocks(benchmark::State& state) { Blocks(state, &DeEsser); }
void LimiterBlocks(benchmark::State& state) { Blocks(state, &Limiter); }
void FennickBlocks(benchmark::State& state) { Blocks(state, &Fennick); }
void TorvelleBlocks(benchmark::State& state) { Blocks(state, &Torvelle); }
void WidthBalanceBlocks(benchmark::State& state) { Blocks(state, &WidthBalance); }
void MultibandBlocks(benchmark::State& state) { Blocks(state, &Multiband); }
void LevelmeterBlocks(benchmark::State& state) { Blocks(state, &Levelmeter); }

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

void BesidePeer(benchmark::State& state, kernelbench::Factory make, std::vector<std::string> peer)
{
    kernelbench::BesidePeer(state, make, &BusySignal, std::move(peer));
}

// acompressor: linked stereo, RMS detection, the widest knee, 30:1 from -40 dB, clipping by its makeup path.
void CompressorBesideAcompressor(benchmark::State& state)
{
    BesidePeer(state, &Compressor,
        Ffmpeg("acompressor=threshold=0.01:ratio=20:attack=1:release=100:knee=8:detection=rms:link=maximum"));
}

// compand: one linked detector with 1 ms attack and 100 ms decay and a 30:1 curve from -40 dB
// with a 6 dB soft knee.
void CompressorBesideCompand(benchmark::State& state)
{
    BesidePeer(state, &Compressor,
        { "sox", "-V1", "-q", "IN", "-n", "compand", "0.001,0.1", "6:-70,-70,-40,-40,0,-38.7", "0", "-90", "0" });
}

// compand with an expanding curve above -40 dB, as the Expander does.
void ExpanderBesideCompand(benchmark::State& state)
{
    BesidePeer(state, &Expander,
        { "sox", "-V1", "-q", "IN", "-n", "compand", "0.001,0.1", "6:-70,-70,-40,-40,0,0", "0", "-90", "0" });
}

void DeEsserBesideDeesser(benchmark::State& state) { BesidePeer(state, &DeEsser, Ffmpeg("deesser=i=1:m=1:f=0.5:s=o")); }

// alimiter: 10 ms look-ahead (its attack), 2 ms release, ceiling -1 dB, no level normalisation.
void LimiterBesideAlimiter(benchmark::State& state)
{
    BesidePeer(state, &Limiter, Ffmpeg("alimiter=level_in=2:limit=0.891:attack=10:release=2:asc=0:level=disabled"));
}

// alimiter at its longest look-ahead with the same input gain and ceiling (it has no raise).
void FennickBesideAlimiter(benchmark::State& state)
{
    BesidePeer(state, &Fennick, Ffmpeg("alimiter=level_in=3.16:limit=0.891:attack=80:release=50:asc=0:level=disabled"));
}

// No transient designer among the peers: a linked RMS compressor and a 100 ms delay do comparable work.
void TorvelleBesideAcompressorAndAdelay(benchmark::State& state)
{
    BesidePeer(state, &Torvelle,
        Ffmpeg("acompressor=threshold=0.001:ratio=4:attack=5:release=500:detection=rms:link=maximum,"
               "adelay=100|100"));
}

// mcompand with four bands at the same crossovers, each a 1 ms / 200 ms compander with an 8:1 curve
// from -30 dB and an expanding part below -50 dB.
void MultibandBesideMcompand(benchmark::State& state)
{
    // Quoted, so the filter graph keeps the commas inside the bands.
    auto band = [](const char* crossover) {
        return std::string("0.001,0.2 6 -90/-110,-50/-50,-30/-30,0/-26.25 ") + crossover;
    };
    BesidePeer(state, &Multiband,
        Ffmpeg("mcompand=args='" + band("250") + " | " + band("2000") + " | " + band("8000") + " | " + band("23000")
            + "'"));
}

void WidthBalanceBesideStereotools(benchmark::State& state)
{
    BesidePeer(state, &WidthBalance, Ffmpeg("stereotools=slev=0.4:balance_out=0.3:level_out=0.708"));
}

void WidthBalanceBesideVolume(benchmark::State& state)
{
    BesidePeer(state, &WidthBalance, Ffmpeg("volume=-3dB:precision=float"));
}

// astats reduced to the per-channel peak, which is what the meter measures.
void LevelmeterBesideAstats(benchmark::State& state)
{
    BesidePeer(
        state, &Levelmeter, Ffmpeg("astats=metadata=0:reset=0:measure_perchannel=Peak_level:measure_overall=none"));
}

} // namespace

BENCHMARK(CompressorBlocks)->Apply(BlockArgs);
BENCHMARK(ExpanderBlocks)->Apply(BlockArgs);
BENCHMARK(DeEsserBlocks)->Apply(BlockArgs);
BENCHMARK(LimiterBlocks)->Apply(BlockArgs);
BENCHMARK(FennickBlocks)->Apply(BlockArgs);
BENCHMARK(TorvelleBlocks)->Apply(BlockArgs);
BENCHMARK(WidthBalanceBlocks)->Apply(BlockArgs);
BENCHMARK(MultibandBlocks)->Apply(BlockArgs);
BENCHMARK(LevelmeterBlocks)->Apply(BlockArgs);
BENCHMARK(MultibandCoefficients)->Unit(benchmark::kMicrosecond);
BENCHMARK(CompressorBesideAcompressor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CompressorBesideCompand)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ExpanderBesideCompand)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DeEsserBesideDeesser)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LimiterBesideAlimiter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FennickBesideAlimiter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TorvelleBesideAcompressorAndAdelay)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MultibandBesideMcompand)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WidthBalanceBesideStereotools)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WidthBalanceBesideVolume)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LevelmeterBesideAstats)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
