/*
 * Describes a helper effect with two inputs and two outputs, and hands its three controller values
 * to the mixing kernel with the sample rate.
 */
#include "Harnix/Special/Shells/CDirectionMixerShell.h"

const EffectDescription& CDirectionMixerShell::Description()
{
    using Kind = ControllerRow::Kind;
    static const EffectDescription description {
        .info = { "DirMixer", "DirMixer", 182, 10, 0, 2026, 126, "Helper" },
        .ioConfigs = { { 2, 2 } },
        .controllers = {
            { .kind = Kind::Menu, .name = "Input", .shortName = "Input", .entries = { { "LR" }, { "MS" } } },
            Ranged({ .name = "Direction", .shortName = "Dir", .steps = 120, .plusSign = true },
                CDirectionMixer::kDirection),
            LinearRow("Basis", "Basis", "", CDirectionMixer::kBasis, 20),
        },
        .preset = { 0.0f, 0.0f, 0.0f, 1.0f },
        .presetName = "Mid",
    };
    return description;
}

void CDirectionMixerShell::ApplyControllers(CDirectionMixer& kernel, const float* v)
{
    // Direction changes sign on the way, so a controller value of 30 reaches the kernel as -30.
    // The kernel's region gate is then passed on to the shell.
    kernel.Coefficients(v[kInput], -v[kDirection], v[kBasis], m_fSampleRate);
    SetRegionGate(kernel.RegionGate());
}
