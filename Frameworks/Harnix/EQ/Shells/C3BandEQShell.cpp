/*
 * Describes a three-band equalizer to the host and, on a controller change, hands the kernel its
 * five values together with the two fixed shelf frequencies.
 */
#include "Harnix/EQ/Shells/C3BandEQShell.h"

#include "Harnix/EQ/Shells/EQControllerRows.h"

const EffectDescription& C3BandEQShell::Description()
{
    using namespace eqrows;
    static const EffectDescription description {
        .info = { "Rull EQ", "Rull EQ", 167, 10, 0, 0, 0, "EQ" },
        .controllers = {
            Gain("High Shelf", "HiShlf", CFilterKernel::kDeepCutGainRange, 0),
            Frequency("Frequency", "Freq", CParametricEQ::kMidFrequencyRange, 20),
            Q("Q-Factor", "Q", CParametricEQ::kMidQRange, 4, 0),
            Gain("Gain", "Gain", CFilterKernel::kDeepCutGainRange, 0),
            Gain("Low Shelf", "LoShlf", CFilterKernel::kDeepCutGainRange, 0),
        },
        .preset = { 0.0f, 0.0f, 1000.0f, 0.7f, 0.0f, 0.0f },
        .presetName = "Flat",
        .outputCeiling = true,
    };
    return description;
}

void C3BandEQShell::Design(C3BandEQ& kernel, const float* v, float rate)
{
    // The kernel takes the mid gain before the Q, the reverse of the controller order, so each
    // value is picked by its enum name.
    kernel.Coefficients(
        kHighShelfFrequency, v[kHighShelf], v[kFrequency], v[kGain], v[kQ], kLowShelfFrequency, v[kLowShelf], rate);
}
