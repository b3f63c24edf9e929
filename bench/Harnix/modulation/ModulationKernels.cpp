// The modulation kernels at their worst-case settings, 48 kHz stereo, beside
// the nearest sox or ffmpeg effect.
#include "EffectKernels.h"

#include "Harnix/Modulation/CEnsemble.h"
#include "Harnix/Modulation/CModDelay.h"
#include "Harnix/Modulation/CPhaser.h"
#include "Harnix/Modulation/CTiskel.h"
#include "Harnix/Modulation/CTremolo.h"

namespace {

using namespace effectkernels;

// Each kernel set up for two channels at its most expensive settings.
std::unique_ptr<CBasicFX> MakeTremolo()
{
    auto k = std::make_unique<CTremolo>();
    k->Setup(2, 2);
    k->Coefficients(100.0f, 10.0f, 30.0f, 100.0f, 90.0f, kRate);
    return k;
}
std::unique_ptr<CBasicFX> MakePhaser()
{
    // Twelve stages, both LFOs, envelope, colour with warmth and the feedback filter.
    auto k = std::make_unique<CPhaser>();
    k->Setup(2, 2);
    k->Coefficients(2.0f, 0.3f, 50.0f, 80.0f, 100.0f, 8000.0f, 12.0f, 50.0f, 90.0f, 70.0f, 30.0f, 1.0f, 1.0f, 6000.0f,
        200.0f, kRate);
    return k;
}
// The factory preset's four stages with colour and one LFO, as sox's phaser (one swept delay fed back) does
// its work.
std::unique_ptr<CBasicFX> MakePhaser4()
{
    auto k = std::make_unique<CPhaser>();
    k->Setup(2, 2);
    k->Coefficients(
        0.5f, 0.5f, 0.0f, 40.0f, 100.0f, 8000.0f, 4.0f, 0.0f, 90.0f, 50.0f, 0.0f, 0.0f, 0.0f, 20000.0f, 20.0f, kRate);
    return k;
}
std::unique_ptr<CBasicFX> MakeModDelay()
{
    // Anti-pitch, true analog, feedback, both LFOs and amplitude modulation.
    auto k = std::make_unique<CModDelay>();
    k->Setup(2, 2, kRate);
    k->Coefficients(60.0f, 50.0f, 100.0f, 3.0f, 7.0f, 50.0f, 70.0f, 50.0f, 1.0f, 0.0f, 90.0f, 1.0f, 800.0f, 1200.0f,
        3.0f, 7.0f, 0.0f, kRate);
    return k;
}
std::unique_ptr<CBasicFX> MakeChorus()
{
    auto k = std::make_unique<CModDelay>();
    k->Setup(2, 2, kRate);
    k->Coefficients(50.0f, 10.0f, 10.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 180.0f, 0.0f, 100.0f, 100.0f, 0.5f,
        1.0f, 0.0f, kRate);
    return k;
}
std::unique_ptr<CBasicFX> MakeFlanger()
{
    auto k = std::make_unique<CModDelay>();
    k->Setup(2, 2, kRate);
    k->Coefficients(50.0f, 2.0f, 10.0f, 0.5f, 1.0f, 0.0f, 70.0f, 0.0f, 0.0f, 0.0f, 180.0f, 0.0f, 100.0f, 100.0f, 0.5f,
        1.0f, 0.0f, kRate);
    return k;
}
std::unique_ptr<CBasicFX> MakeEnsemble()
{
    // Eight voices with random modulation in double precision.
    auto k = std::make_unique<CEnsemble>();
    k->Setup(2, 2, kRate);
    k->Coefficients(50.0f, 0.0f, 8.0f, 0.7f, 40.0f, 5.5f, 20.0f, 5.0f, 60.0f, 100.0f, 100.0f, kRate);
    return k;
}
// Eight voices on their LFOs only, as sox's chorus voices move.
std::unique_ptr<CBasicFX> MakeEnsembleLfo()
{
    auto k = std::make_unique<CEnsemble>();
    k->Setup(2, 2, kRate);
    k->Coefficients(50.0f, 0.0f, 8.0f, 0.7f, 40.0f, 5.5f, 20.0f, 5.0f, 0.0f, 100.0f, 100.0f, kRate);
    return k;
}
std::unique_ptr<CBasicFX> MakeTiskel()
{
    auto k = std::make_unique<CTiskel>();
    k->Setup(2, 2, kRate);
    k->Coefficients(100.0f, 100.0f, 50.0f, 40.0f, 100.0f, 10.0f, 50.0f, 50.0f, kRate);
    return k;
}

std::vector<float> ModulationSignal(std::size_t frames, int channel)
{
    return testsupport::Noise(frames, 11u + static_cast<unsigned>(channel), 0.4f);
}

} // namespace

const effectkernels::Family& effectkernels::ModulationKernels()
{
    static const Family family { "modulation",
        {
            { "Tremolo", &MakeTremolo, {}, { { "tremolo", "10", "100" } } },
            // ffmpeg's aphaser (a swept all-pass chain) beside the worst case, sox's phaser beside the preset's order.
            { "Phaser12Stages", &MakePhaser, {}, { { "ffmpeg", "aphaser=type=t" } } },
            { "Phaser4Stages", &MakePhaser4, {}, { { "phaser", "0.8", "0.74", "3", "0.4", "0.5", "-t" } } },
            { "ModDelayAllStages", &MakeModDelay, {},
                { { "flanger", "0", "10", "70", "71", "3", "triangle", "25", "lin" } } },
            { "Chorus", &MakeChorus, {}, { { "chorus", "0.5", "0.9", "50", "0.4", "0.25", "2", "-t" } } },
            { "Flanger", &MakeFlanger, {}, { { "flanger", "0", "2", "70", "71", "0.5", "triangle", "25", "lin" } } },
            // Eight voices against sox's chorus with seven delay sets, the most it takes; sox's voices move on
            // their LFOs only, and the random movement of the worst case has no peer.
            { "Ensemble8VoicesRandom", &MakeEnsemble, {}, {} },
            { "Ensemble8Voices", &MakeEnsembleLfo, {},
                { { "chorus", "0.5", "0.9", "20", "0.1", "0.7", "2", "-t", "25", "0.1", "4.5", "2", "-s", "30", "0.1",
                    "0.6", "2", "-t", "35", "0.1", "0.8", "2", "-s", "40", "0.1", "0.9", "2", "-t", "45", "0.1", "1.1",
                    "2", "-s", "50", "0.1", "1.3", "2", "-t" } } },
            { "Tiskel", &MakeTiskel, {}, { { "ffmpeg", "aecho=0.8:0.9:4.8|5.3|5.8:0.3|0.25|0.2" } } },
        },
        &ModulationSignal };
    return family;
}
