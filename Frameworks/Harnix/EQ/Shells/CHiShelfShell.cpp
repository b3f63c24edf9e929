/*
 * Describes a high-shelf effect with gain and frequency to the host and designs its kernel from
 * both values.
 */
#include "Harnix/EQ/Shells/CHiShelfShell.h"

#include "Harnix/EQ/Shells/EQControllerRows.h"

const EffectDescription& CHiShelfShell::Description()
{
    using namespace eqrows;
    static const EffectDescription description {
        .info = { "High Shelf Filter", "HiShlf", 143, 1, kEQFlags | CPROCPlugIn::kFlagEQGain, 0, 0, "EQ" },
        .controllers = { eqrows::Gain("Gain", "Gain"), eqrows::Frequency("Frequency", "Freq") },
        .preset = { 0.0f, 0.0f, 10000.0f },
        .presetName = "Flat",
    };
    return description;
}

void CHiShelfShell::Design(CHiShelf& kernel, const float* v, float rate)
{
    // The kernel takes the frequency first although the gain is controller 1, so the order differs
    // from the rows.
    kernel.Coefficients(v[kFrequency], v[kGain], 1, rate);
}
