/*
 * Builds the volume effect's stereo and mono descriptions, which differ only in their "Phase"
 * menu, and passes the controllers' values on to the kernel.
 */
#include "Harnix/Special/Shells/CVolumeShell.h"

namespace {

EffectDescription VolumeDescription(std::vector<ControllerRow::MenuEntry> phases)
{
    return {
        .info = { "Volume", "Volume", 183, 10, 0, 2025, 125, "Helper" },
        .controllers = {
            Ranged({ .name = "Gain", .shortName = "Gain", .unit = "dB", .steps = 120, .plusSign = true }, CVolume::kGain),
            { .kind = ControllerRow::Kind::Menu, .name = "Phase", .shortName = "Phase", .entries = std::move(phases) },
        },
        .preset = { 0.0f, 0.0f, 0.0f },
        .presetName = "Flat",
    };
}

} // namespace

const EffectDescription& CVolumeShell::Description()
{
    // Two blanks between the channel marks.
    static const EffectDescription description
        = VolumeDescription({ { "Norm" }, { "Inv" }, { "L-  R+" }, { "L+  R-" } });
    return description;
}

const EffectDescription& CVolumeShell::MonoDescription()
{
    // "Norm" and "Inv" keep their stereo positions, so phase 0 or 1 reaches the kernel with the
    // same meaning under either description.
    static const EffectDescription description = VolumeDescription({ { "Norm" }, { "Inv" } });
    return description;
}

long CVolumeShell::SetUpKernel(CVolume& kernel) { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }

void CVolumeShell::ApplyControllers(CVolume& kernel, const float* v)
{
    // The menu position arrives as a float and the cast cuts off any fraction: 1.0 becomes 1,
    // "Inv".
    kernel.Coefficients(v[kGain], static_cast<long>(v[kPhase]));
    SetRegionGate(kernel.RegionGate());
}

const EffectDescription& CVolumeShell::ControllerDescription() const
{
    const CVolume* kernel = GetKernel();
    // Until a kernel exists the two-entry menu is answered, although the constructor passes the
    // stereo description.
    return kernel && kernel->GetSrc() == 2 ? Description() : MonoDescription();
}
