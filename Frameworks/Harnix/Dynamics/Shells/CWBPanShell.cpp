/*
 * Describes a stereo-only width, gain and balance effect and forwards its three values to the
 * kernel.
 */
#include "Harnix/Dynamics/Shells/CWBPanShell.h"

const EffectDescription& CWBPanShell::Description()
{
    // The preset is neutral: after the unused entry 0 come width 100 %, gain 0 dB and balance 0 %.
    static const EffectDescription description {
        .info = { "Volume", "Volume", 254, 10, 0, 0, 0, "Dynamic" },
        .ioConfigs = { { 2, 2 } },
        .controllers = {
            Ranged({ .name = "Stereo width", .shortName = "Width", .unit = "%", .steps = 100, .plusSign = true },
                CWBPan::kWidth),
            LinearRow("Gain", "Gain", "dB", CWBPan::kGain, 102),
            Ranged({ .name = "Balance", .shortName = "Bal", .unit = "%", .steps = 100, .plusSign = true }, CWBPan::kBalance),
        },
        .preset = { 0.0f, 100.0f, 0.0f, 0.0f },
        .presetName = "Flat",
        .indexControllers = false,
    };
    return description;
}

void CWBPanShell::ApplyControllers(CWBPan& kernel, const float* v)
{
    // No sample rate is passed, as the kernel keeps no history and has no times to convert.
    kernel.Coefficients(v[kWidth], v[kGain], v[kBalance]);
}
