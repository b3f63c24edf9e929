/*
 * Defines the low-pass effect by its rows and factory preset and passes slots 1 to 3 to the
 * kernel. Rows, preset and enum must keep one order: preset entry 1 is the 7000 Hz.
 */
#include "Harnix/EQ/Shells/CLoPassShell.h"

#include "Harnix/EQ/Shells/EQControllerRows.h"

const EffectDescription& CLoPassShell::Description()
{
    using namespace eqrows;
    static const EffectDescription description {
        .info = { "Low Pass Filter", "LoPass", 140, 10, 0, 0, 0, "EQ" },
        .controllers = { eqrows::Frequency("Frequency", "Freq"), Order(), Smoothing("Smooth") },
        .preset = { 0.0f, 7000.0f, 3.0f, 20.0f },
        .presetName = "High Cut",
    };
    return description;
}

void CLoPassShell::Design(CLowPass& kernel, const float* v, float rate)
{
    kernel.Coefficients(v[kFrequency], v[kOrder], v[kSmoothing], rate);
}
