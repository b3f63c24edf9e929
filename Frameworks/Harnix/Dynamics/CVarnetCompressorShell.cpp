/*
 * Offers a compressor kernel through four controllers: threshold, ratio, attack and release. The
 * description gives their ranges and the preset, SetUpKernel prepares the kernel for the channel
 * counts, and ApplyControllers passes the values on with fixed numbers for the rest.
 */
#include "Harnix/Dynamics/CVarnetCompressorShell.h"

// The description is built on the first call and shared by later ones, so the reference stays
// valid.
const EffectDescription& CVarnetCompressorShell::Description()
{
    using Kind = ControllerRow::Kind;
    static const EffectDescription description {
        .info = { "Varnet Compressor", "Varnet Compressor", 176, 10, CPROCPlugIn::kFlagSidechain, 2004, 104,
            "Dynamic" },
        .controllers = {
            { .kind = Kind::Linear, .name = "Threshold", .shortName = "Thrhd", .unit = "dB Fs", .minimum = -50.0f,
                .maximum = 0.0f, .steps = 100 },
            { .kind = Kind::Log, .name = "Ratio", .shortName = "Ratio", .unit = ":1", .minimum = 1.0f, .maximum = 30.0f,
                .steps = 119, .last = -2 },
            { .kind = Kind::TwoLinear, .name = "Attack", .shortName = "Att", .unit = "ms", .minimum = 0.0f,
                .maximum = 200.0f, .middle = 20.0f, .breakPosition = 40, .steps = 100 },
            { .kind = Kind::Log, .name = "Release", .shortName = "Rel", .unit = "ms", .minimum = 2.0f,
                .maximum = 2000.0f, .steps = 119, .last = -2 },
        },
        .preset = { 0.0f, -20.0f, 2.0f, 0.0f, 100.0f },
        .presetName = "Smooth",
        .maxKeyInputs = 2,
    };
    return description;
}

long CVarnetCompressorShell::SetUpKernel(CCompressor& kernel)
{
    // The key input is set whatever Setup answers, and Setup's own result goes back to the caller.
    const long result = kernel.Setup(m_lNumInputs, m_lNumOutputs);
    kernel.SetKeyInput(2);
    return result;
}

void CVarnetCompressorShell::ApplyControllers(CCompressor& kernel, const float* v)
{
    // The six fixed numbers fill arguments that have no controller here; the sample rate goes
    // along on each call.
    kernel.Coefficients(
        v[kThreshold], v[kRatio], v[kAttack], v[kRelease], 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, m_fSampleRate);
}
