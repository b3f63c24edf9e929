/*
 * Defines the three-band equalizer by seven rows and a flat preset, then feeds them to one kernel.
 * Preset entry n belongs to slot n, so 10000 Hz is slot 2 and 50 Hz slot 7.
 */
#include "Harnix/EQ/Shells/CVarnetEQShell.h"

#include "Harnix/EQ/Shells/EQControllerRows.h"

const EffectDescription& CVarnetEQShell::Description()
{
    using namespace eqrows;
    static const EffectDescription description {
        .info = { "Varnet EQ", "VarnetEQ", 174, 10, 0, 0, 0, "EQ" },
        .controllers = {
            Gain("High Shelf", "HiShlf"),
            Frequency("High Frequency", "HiFreq", CFirstOrderShelf::kHighFrequencyRange, 20),
            Frequency("Frequency", "MdFreq", CParametricEQ::kMidFrequencyRange, 20),
            Q("Q-Factor", "Mid Q", CParametricEQ::kMidQRange, 4),
            Gain("Gain", "MdGain"),
            Gain("Low Shelf", "LoShlf"),
            Frequency("Low Frequency", "LoFreq", CFirstOrderShelf::kLowFrequencyRange, 20),
        },
        .preset = { 0.0f, 0.0f, 10000.0f, 1000.0f, 0.7f, 0.0f, 0.0f, 50.0f },
        .presetName = "Flat",
        .outputCeiling = true,
    };
    return description;
}

void CVarnetEQShell::Design(C3BandEQ& kernel, const float* v, float rate)
{
    // The kernel wants frequency before gain in all three bands, and the mid gain (slot 5) before
    // its Q (slot 4).
    kernel.Coefficients(
        v[kHighFrequency], v[kHighShelf], v[kFrequency], v[kGain], v[kQ], v[kLowFrequency], v[kLowShelf], rate);
}
