/*
 * Drives the same gate kernel as the Noise Gate effect from five controllers and fills the
 * remaining arguments with constants. Setup comes with channel counts and rate, and each
 * controller update then refreshes the coefficients, the region gate and the reported delay.
 */
#include "Harnix/Dynamics/Shells/CVarnetgateShell.h"

const EffectDescription& CVarnetgateShell::Description()
{
    static const EffectDescription description {
        .info = { "Varnet Gate", "Varnet Gate", 180, 10, CPROCPlugIn::kFlagSidechain, 0, 0, "Dynamic" },
        .controllers = {
            LinearRow("Threshold", "Threshold", "dB", CNoisegate::kThreshold, 100),
            LinearRow("Attack", "Attack", "ms", CNoisegate::kAttack, 100),
            LinearRow("Hold", "Hold", "ms", CNoisegate::kHold, 100),
            LinearRow("Release", "Release", "ms", CNoisegate::kRelease, 100),
            LinearRow("Lookahead", "Lookahead", "ms", CNoisegate::kLookahead, 100),
        },
        .preset = { 0.0f, -20.0f, 1.0f, 0.0f, 3.0f, 0.0f },
        .presetName = "Gate",
        .maxKeyInputs = 2,
    };
    return description;
}

long CVarnetgateShell::SetUpKernel(CNoisegate& kernel)
{
    const long result = kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate);
    kernel.SetKeyInput(2);
    return result;
}

void CVarnetgateShell::ApplyControllers(CNoisegate& kernel, const float* v)
{
    // The constants equal the Noise Gate preset's values for the same arguments, so equal settings
    // of the five shared controllers give both effects the same coefficients.
    kernel.Coefficients(v[kThreshold], -3.0f, -100.0f, v[kAttack], v[kHold], v[kRelease], 20000.0f, 20.0f,
        v[kLookahead], 0.0f, m_fSampleRate);
    // Read after Coefficients, because the look-ahead passed there determines it.
    SetRegionGate(kernel.RegionGate());
    // The output is delayed by the look-ahead, so a host must know it to line the track up.
    SetProcessDelay(kernel.RegionGate() / 2);
}
