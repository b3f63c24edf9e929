/*
 * Offers the compressor kernel as a four-knob effect, passing constants for the settings it does
 * not expose. SetUpKernel gives the kernel its channel counts and key input; ApplyControllers
 * supplies the rate and the curve.
 */
#include "Harnix/Dynamics/Shells/CVarnetCompressorShell.h"

const EffectDescription& CVarnetCompressorShell::Description()
{
    using Kind = ControllerRow::Kind;
    // Preset entry 0 is not a controller; the ratio of 2 is entry 2, matching kRatio.
    static const EffectDescription description {
        .info = { "Varnet Compressor", "Varnet Compressor", 176, 10, CPROCPlugIn::kFlagSidechain, 2004, 104,
            "Dynamic" },
        .controllers = {
            LinearRow("Threshold", "Thrhd", "dB Fs", CompressorCurve::kThreshold, 100),
            LogRow("Ratio", "Ratio", ":1", CompressorCurve::kCompressorRatio, 119),
            Ranged({ .kind = Kind::TwoLinear, .name = "Attack", .shortName = "Att", .unit = "ms", .middle = 20.0f,
                       .breakPosition = 40, .steps = 100 },
                CCompressor::kAttack),
            LogRow("Release", "Rel", "ms", CCompressor::kRelease, 119),
        },
        .preset = { 0.0f, -20.0f, 2.0f, 0.0f, 100.0f },
        .presetName = "Smooth",
        .maxKeyInputs = 2,
    };
    return description;
}

long CVarnetCompressorShell::SetUpKernel(CCompressor& kernel)
{
    const long result = kernel.Setup(m_lNumInputs, m_lNumOutputs);
    kernel.SetKeyInput(2);
    return result;
}

void CVarnetCompressorShell::ApplyControllers(CCompressor& kernel, const float* v)
{
    // The sample rate reaches the kernel only here, not in Setup, so a new rate needs the
    // coefficients computed again.
    kernel.Coefficients(
        v[kThreshold], v[kRatio], v[kAttack], v[kRelease], 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, m_fSampleRate);
}
