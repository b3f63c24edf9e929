/*
 * Defines the high cut, whose one working control is the frequency in slot 2.
 */
#include "Harnix/EQ/Shells/CLoPass_EQ_Shell.h"

#include "Harnix/EQ/Shells/EQControllerRows.h"

const EffectDescription& CLoPass_EQ_Shell::Description()
{
    using namespace eqrows;
    static const EffectDescription description {
        .info = { "High Cut", "HighCut", 171, 1, kEQFlags, 0, 0, "EQ" },
        .controllers = { eqrows::Menu("", "", { { "n/a" } }), eqrows::Frequency("Frequency", "Freq") },
        .preset = { 0.0f, 0.0f, 7000.0f },
        .presetName = "High Cut",
    };
    return description;
}

// Slot 1 never reaches the kernel; three stages and 10 ms are fixed here.
void CLoPass_EQ_Shell::Design(CLowPass& kernel, const float* v, float rate)
{
    kernel.Coefficients(v[kFrequency], 3.0f, 10.0f, rate);
}
