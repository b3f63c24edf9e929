/*
 * Runs the noise gate kernel with five controllers in place of the ten of CNoisegateShell. The
 * description lists their ranges, SetUpKernel prepares the kernel and its key input, and
 * ApplyControllers fixes the other settings and then reports the delay.
 */
#include "Harnix/Dynamics/CVarnetgateShell.h"

const EffectDescription& CVarnetgateShell::Description()
{
    using Kind = ControllerRow::Kind;
    static const EffectDescription description {
        .info = { "Varnet Gate", "Varnet Gate", 180, 10, CPROCPlugIn::kFlagSidechain, 0, 0, "Dynamic" },
        .controllers = {
            { .kind = Kind::Linear, .name = "Threshold", .shortName = "Threshold", .unit = "dB", .minimum = -100.0f,
                .maximum = 0.0f, .steps = 100 },
            { .kind = Kind::Linear, .name = "Attack", .shortName = "Attack", .unit = "ms", .minimum = 0.0f,
                .maximum = 100.0f, .steps = 100 },
            { .kind = Kind::Linear, .name = "Hold", .shortName = "Hold", .unit = "ms", .minimum = 0.0f,
                .maximum = 1000.0f, .steps = 100 },
            { .kind = Kind::Linear, .name = "Release", .shortName = "Release", .unit = "ms", .minimum = 0.0f,
                .maximum = 300.0f, .steps = 100 },
            { .kind = Kind::Linear, .name = "Lookahead", .shortName = "Lookahead", .unit = "ms", .minimum = 0.0f,
                .maximum = 20.0f, .steps = 100 },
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
    // The arguments follow the controller order of CNoisegateShell. Hysteresis is therefore fixed
    // at -3, reduction at -100, the side chain's high cut at 20000 and low cut at 20, and its
    // monitor is off.
    kernel.Coefficients(v[kThreshold], -3.0f, -100.0f, v[kAttack], v[kHold], v[kRelease], 20000.0f, 20.0f,
        v[kLookahead], 0.0f, m_fSampleRate);
    // The region gate is read after Coefficients, since a new look-ahead changes it; half of it is
    // the delay reported below.
    SetRegionGate(kernel.RegionGate());
    // The output is delayed by the look-ahead, so a host must know it to line the track up.
    SetProcessDelay(kernel.RegionGate() / 2);
}
