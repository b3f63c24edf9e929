/*
 * Defines the peaking band by three rows whose order the preset and the enum share.
 */
#include "Harnix/EQ/Shells/CParEQShell.h"

#include "Harnix/EQ/Shells/EQControllerRows.h"

const EffectDescription& CParEQShell::Description()
{
    using namespace eqrows;
    static const EffectDescription description {
        .info
        = { "Parametric EQ", "ParEQ", 139, 1, kEQFlags | CPROCPlugIn::kFlagEQGain | CPROCPlugIn::kFlagEQQ, 0, 0, "EQ" },
        .controllers
        = { eqrows::Gain("Gain", "Gain"), eqrows::Frequency("Frequency", "Freq"), eqrows::Q("Q-Factor", "Q") },
        .preset = { 0.0f, 0.0f, 1000.0f, 0.7f },
        .presetName = "Flat",
    };
    return description;
}

void CParEQShell::Design(CParametricEQ& kernel, const float* v, float rate)
{
    // Arguments run frequency, gain, Q, though gain sits in slot 1; the closing 1 switches the
    // glide on.
    kernel.Coefficients(v[kFrequency], v[kGain], v[kQ], rate, 1);
}
