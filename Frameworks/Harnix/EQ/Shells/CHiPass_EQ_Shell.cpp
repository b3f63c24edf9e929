/*
 * Describes a low-cut effect whose frequency is its one working control; order and glide are
 * constants in Design.
 */
#include "Harnix/EQ/Shells/CHiPass_EQ_Shell.h"

#include "Harnix/EQ/Shells/EQControllerRows.h"

const EffectDescription& CHiPass_EQ_Shell::Description()
{
    using namespace eqrows;
    static const EffectDescription description {
        .info = { "Low Cut", "LowCut", 172, 1, kEQFlags, 0, 0, "EQ" },
        .controllers = { eqrows::Menu("", "", { { "n/a" } }), eqrows::Frequency("Frequency", "Freq") },
        .preset = { 0.0f, 0.0f, 400.0f },
        .presetName = "Low Cut",
    };
    return description;
}

void CHiPass_EQ_Shell::Design(CHighPass& kernel, const float* v, float rate)
{
    // The placeholder's value is not read: 3 is the order and 10 the glide in milliseconds.
    kernel.Coefficients(v[kFrequency], 3.0f, 10.0f, rate);
}
