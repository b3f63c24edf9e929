/*
 * Describes the width, gain and balance controllers and hands their values to the matrix kernel.
 */
#include "Harnix/Dynamics/CWBPanShell.h"

const EffectDescription& CWBPanShell::Description()
{
    using Kind = ControllerRow::Kind;
    // One stereo-to-stereo layout is offered, as the kernel reads two inputs and writes two
    // outputs. The preset's width 100, gain 0 and balance 0 make the matrix pass the sound
    // unchanged. The ranges have to agree with those in CWBPan, which clamps anything outside.
    static const EffectDescription description {
        .info = { "Volume", "Volume", 254, 10, 0, 0, 0, "Dynamic" },
        .ioConfigs = { { 2, 2 } },
        .controllers = {
            { .kind = Kind::Linear, .name = "Stereo width", .shortName = "Width", .unit = "%", .minimum = -100.0f,
                .maximum = 100.0f, .steps = 100, .plusSign = true },
            { .kind = Kind::Linear, .name = "Gain", .shortName = "Gain", .unit = "dB", .minimum = -96.0f,
                .maximum = 6.0f, .steps = 102 },
            { .kind = Kind::Linear, .name = "Balance", .shortName = "Bal", .unit = "%", .minimum = -100.0f,
                .maximum = 100.0f, .steps = 100, .plusSign = true },
        },
        .preset = { 0.0f, 100.0f, 0.0f, 0.0f },
        .presetName = "Flat",
        .indexControllers = false,
    };
    return description;
}

void CWBPanShell::ApplyControllers(CWBPan& kernel, const float* v)
{
    kernel.Coefficients(v[kWidth], v[kGain], v[kBalance]);
}
