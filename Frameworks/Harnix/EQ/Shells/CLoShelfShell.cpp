/*
 * Defines the low shelf by a gain and a frequency row with a flat preset.
 */
#include "Harnix/EQ/Shells/CLoShelfShell.h"

#include "Harnix/EQ/Shells/EQControllerRows.h"

const EffectDescription& CLoShelfShell::Description()
{
    using namespace eqrows;
    static const EffectDescription description {
        .info = { "Low Shelf Filter", "LoShlf", 142, 1, kEQFlags | CPROCPlugIn::kFlagEQGain, 0, 0, "EQ" },
        .controllers = { eqrows::Gain("Gain", "Gain"), eqrows::Frequency("Frequency", "Freq") },
        .preset = { 0.0f, 0.0f, 100.0f },
        .presetName = "Flat",
    };
    return description;
}

void CLoShelfShell::Design(CLoShelf& kernel, const float* v, float rate)
{
    // Frequency goes before gain, the reverse of the slots; the 1 switches the glide on.
    kernel.Coefficients(v[kFrequency], v[kGain], 1, rate);
}
