/*
 * Describes a high-pass effect to the host and passes its frequency, order and glide time straight
 * to the kernel.
 */
#include "Harnix/EQ/Shells/CHiPassShell.h"

#include "Harnix/EQ/Shells/EQControllerRows.h"

const EffectDescription& CHiPassShell::Description()
{
    using namespace eqrows;
    // Values count from 1, so the preset's leading 0 is a filler before 400 Hz.
    static const EffectDescription description {
        .info = { "High Pass Filter", "HiPass", 141, 10, 0, 0, 0, "EQ" },
        .controllers = { eqrows::Frequency("Frequency", "Freq"), Order(), Smoothing("smooth") },
        .preset = { 0.0f, 400.0f, 3.0f, 20.0f },
        .presetName = "Low Cut",
    };
    return description;
}

void CHiPassShell::Design(CHighPass& kernel, const float* v, float rate)
{
    kernel.Coefficients(v[kFrequency], v[kOrder], v[kSmoothing], rate);
}
