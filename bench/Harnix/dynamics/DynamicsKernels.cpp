// The dynamics kernels at their costliest settings, beside sox and ffmpeg
// effects that do comparable work, on a tone and hiss whose level keeps
// swinging.
#include "EffectKernels.h"

#include "Harnix/Dynamics/CCompressor.h"
#include "Harnix/Dynamics/CDeEsser.h"
#include "Harnix/Dynamics/CFennick.h"
#include "Harnix/Dynamics/CLimiter.h"
#include "Harnix/Dynamics/CMBCompressor.h"
#include "Harnix/Dynamics/CNoisegate.h"
#include "Harnix/Dynamics/CTorvelle.h"
#include "Harnix/Dynamics/CWBPan.h"
#include "Harnix/Dynamics/LevelMeasurement.h"

#include <string>

namespace {

using namespace effectkernels;

// A tone and hiss whose level swings by 30 dB every quarter second, with a sibilant band: every
// kernel keeps changing its gain.
std::vector<float> DynamicsSignal(std::size_t frames, int channel)
{
    return MakeBusySignal({ 11u, 0.9f, 0.03f, 220.0f, 0.6f, 6500.0f, 0.3f, 0.1f }, frames, channel);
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

std::unique_ptr<CBasicFX> MakeCompressor() { return CompressorKernel(30.0f); }
std::unique_ptr<CBasicFX> MakeExpander() { return CompressorKernel(0.5f); }

std::unique_ptr<CBasicFX> MakeDeEsser()
{
    auto kernel = std::make_unique<CDeEsser>();
    kernel->Setup(2, 2);
    kernel->Coefficients(-20.0f, 100.0f, 6000.0f, 6000.0f, 10.0f, 0.0f, kRate);
    return kernel;
}

std::unique_ptr<CBasicFX> MakeLimiter()
{
    auto kernel = std::make_unique<CLimiter>();
    kernel->Setup(2, 2, kRate);
    kernel->Coefficients(6.0f, 10.0f, 1.0f, 2.0f, -1.0f, kRate);
    return kernel;
}

// Input +10 dB and the full 12 dB raise: nearly every half-wave is an excursion with its own curve.
std::unique_ptr<CBasicFX> MakeFennick()
{
    auto kernel = std::make_unique<CFennick>();
    kernel->Setup(2, 2, kRate);
    kernel->Coefficients(10.0f, 12.0f, -1.0f, kRate);
    return kernel;
}

// Stereo, both phases shaped, the longest look-ahead.
std::unique_ptr<CBasicFX> MakeTorvelle()
{
    auto kernel = std::make_unique<CTorvelle>();
    kernel->Setup(2, 2, kRate);
    kernel->Coefficients(5.0f, 500.0f, 100.0f, -100.0f, -60.0f, 100.0f, 0.0f, kRate);
    return kernel;
}

// Four bands, 20 ms look-ahead, every band expanding and compressing hard.
std::unique_ptr<CBasicFX> MakeMultiband()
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

std::unique_ptr<CBasicFX> MakeWidthBalance()
{
    auto kernel = std::make_unique<CWBPan>();
    kernel->Coefficients(40.0f, -3.0f, 30.0f);
    return kernel;
}

// The level meter has no kernel: its shell measures and copies what passes. It runs here through a
// kernel-shaped adapter over the shell's measurement.
class LevelmeterAdapter : public CBasicFX {
public:
    long OnProcess(SDXfer* in, SDXfer* out) override
    {
        m_measurement.Measure(in, out);
        return in[0].frames;
    }

private:
    LevelMeasurement m_measurement;
};

std::unique_ptr<CBasicFX> MakeLevelmeter() { return std::make_unique<LevelmeterAdapter>(); }

// The gate's preset: threshold -20 dB, hysteresis -3 dB, range -100 dB, attack 1 ms, release 3 ms.
std::unique_ptr<CBasicFX> MakeNoiseGate()
{
    auto kernel = std::make_unique<CNoisegate>();
    kernel->Setup(2, 2, kRate);
    kernel->SetKeyInput(2);
    kernel->Coefficients(-20.0f, -3.0f, -100.0f, 1.0f, 0.0f, 3.0f, 20000.0f, 20.0f, 0.0f, 0.0f, kRate);
    return kernel;
}

// A quoted mcompand band: the filter graph keeps the commas inside it.
std::string McompandBand(const char* crossover)
{
    return std::string("0.001,0.2 6 -90/-110,-50/-50,-30/-30,0/-26.25 ") + crossover;
}

} // namespace

const effectkernels::Family& effectkernels::DynamicsKernels()
{
    static const Family family { "dynamics",
        {
            // acompressor: linked stereo, RMS detection, the widest knee, 30:1 from -40 dB, clipping by its makeup
            // path; compand: one linked detector with 1 ms attack and 100 ms decay and a 30:1 curve from -40 dB
            // with a 6 dB soft knee.
            { "Compressor", &MakeCompressor, {},
                { { "ffmpeg",
                      "acompressor=threshold=0.01:ratio=20:attack=1:release=100:knee=8:detection=rms:link=maximum" },
                    { "compand", "0.001,0.1", "6:-70,-70,-40,-40,0,-38.7", "0", "-90", "0" } } },
            // compand with an expanding curve above -40 dB, as the Expander does: twice the rise in level.
            { "Expander", &MakeExpander, {},
                { { "compand", "0.001,0.1", "6:-70,-70,-40,-40,-20,0", "0", "-90", "0" } } },
            // No peer: ffmpeg's de-esser leaves this signal as it is at every setting, so it would be timed
            // doing none of the work.
            { "DeEsser", &MakeDeEsser, {}, {} },
            // alimiter: 10 ms look-ahead (its attack), 2 ms release, ceiling -1 dB, no level normalisation.
            { "Limiter", &MakeLimiter, {},
                { { "ffmpeg", "alimiter=level_in=2:limit=0.891:attack=10:release=2:asc=0:level=disabled" } } },
            // alimiter at its longest look-ahead with the same input gain and ceiling (it has no raise).
            { "Fennick", &MakeFennick, {},
                { { "ffmpeg", "alimiter=level_in=3.16:limit=0.891:attack=80:release=50:asc=0:level=disabled" } } },
            // No transient designer among the peers: a linked RMS compressor and a 100 ms delay do comparable work.
            { "Torvelle", &MakeTorvelle, {},
                { { "ffmpeg",
                    "acompressor=threshold=0.001:ratio=4:attack=5:release=500:detection=rms:link=maximum,"
                    "adelay=100|100" } } },
            // mcompand with four bands at the same crossovers, each a 1 ms / 200 ms compander with an 8:1 curve
            // from -30 dB and an expanding part below -50 dB.
            { "Multiband", &MakeMultiband, {},
                { { "ffmpeg",
                    "mcompand=args='" + McompandBand("250") + " | " + McompandBand("2000") + " | "
                        + McompandBand("8000") + " | " + McompandBand("23000") + "'" } } },
            { "WidthBalance", &MakeWidthBalance, {},
                { { "ffmpeg", "stereotools=slev=0.4:balance_out=0.3:level_out=0.708" },
                    { "ffmpeg", "volume=-3dB:precision=float" } } },
            // astats reduced to the per-channel peak, which is what the meter measures.
            { "Levelmeter", &MakeLevelmeter, {},
                { { "ffmpeg", "astats=metadata=0:reset=0:measure_perchannel=Peak_level:measure_overall=none" } }, 2,
                true },
            // agate as near the gate's preset as it goes: ratio as steep as it allows, peak detection.
            { "NoiseGate", &MakeNoiseGate, {},
                { { "ffmpeg", "agate=threshold=0.1:range=0.00001:ratio=9000:attack=1:release=3:detection=peak" } } },
        },
        &DynamicsSignal };
    return family;
}
