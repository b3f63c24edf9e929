/*
 * Builds the mixer's table of controls with its preset once, and turns the control values into the
 * kernel's coefficients.
 */
#include "Harnix/Special/CDirectionMixerShell.h"

const EffectDescription& CDirectionMixerShell::Description()
{
    using Kind = ControllerRow::Kind;
    static const EffectDescription description {
        .info = { "DirMixer", "DirMixer", 182, 10, 0, 2026, 126, "Helper" },
        .ioConfigs = { { 2, 2 } },
        .controllers = {
            { .kind = Kind::Menu, .name = "Input", .shortName = "Input", .entries = { { "LR" }, { "MS" } } },
            { .kind = Kind::Linear, .name = "Direction", .shortName = "Dir", .minimum = -180.0f, .maximum = 180.0f,
                .steps = 120, .plusSign = true },
            { .kind = Kind::Linear, .name = "Basis", .shortName = "Basis", .minimum = 0.0f, .maximum = 2.0f,
                .steps = 20 },
        },
        .preset = { 0.0f, 0.0f, 0.0f, 1.0f },
        .presetName = "Mid",
    };
    return description;
}

void CDirectionMixerShell::ApplyControllers(CDirectionMixer& kernel, const float* v)
{
    // A direction of 30 reaches the kernel as -30 with sine -0.5, so at basis 1 a signal equal on
    // both sides puts a quarter of its sum left and three quarters right.
    kernel.Coefficients(v[kInput], -v[kDirection], v[kBasis], m_fSampleRate);
    SetRegionGate(kernel.RegionGate());
}
