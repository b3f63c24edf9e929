/*
 * Describes the Tiskel effect and feeds its kernel. The description is a static table of eight
 * controller rows and a preset; SetUpKernel passes on the channel counts and sample rate, and
 * ApplyControllers turns the controller values into one Coefficients call and then takes the
 * region gate back from the kernel.
 */
#include "Harnix/Modulation/CTiskelShell.h"

namespace {
ControllerRow Linear(const char* name, const char* shortName, const char* unit, float maximum, long steps)
{
    return { .name = name, .shortName = shortName, .unit = unit, .maximum = maximum, .steps = steps };
}
} // namespace

const EffectDescription& CTiskelShell::Description()
{
    // Built on the first call and kept, so the reference stays valid. The preset has nine values
    // for eight rows: index 0 belongs to no row, Depth starts at 35 and Rate at 10.
    static const EffectDescription description {
        .info = { "Tiskel", "Tiskel", 217, 10, 0, 0, 0, "Modulation" },
        .controllers = {
            Linear("Depth", "Depth", "%", 100.0f, 100),
            { .kind = ControllerRow::Kind::TwoLinear, .name = "Rate", .shortName = "Rate", .unit = "Hz",
                .minimum = 0.0f, .maximum = 100.0f, .middle = 20.0f, .breakPosition = 60, .steps = 120 },
            Linear("Periodicity", "Period", "%", 100.0f, 100),
            Linear("Correlation", "Correl", "%", 100.0f, 100),
            Linear("Spectral Density", "SpcDen", "", 100.0f, 100),
            Linear("Stereo Spread", "Spread", "", 10.0f, 10),
            Linear("Stereo Modulation", "StrMod", "", 100.0f, 100),
            Linear("High Freq. Damp", "HF Dmp", "", 99.0f, 99),
        },
        .preset = { 0.0f, 35.0f, 10.0f, 0.0f, 40.0f, 50.0f, 0.0f, 0.0f, 50.0f },
        .presetName = "Tiskel",
        .presetShortName = "Tiskel",
    };
    return description;
}

long CTiskelShell::SetUpKernel(CTiskel& kernel) { return kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate); }

void CTiskelShell::ApplyControllers(CTiskel& kernel, const float* v)
{
    kernel.Coefficients(v[kDepth], v[kRate], v[kPeriodicity], v[kCorrelation], v[kSpectralDensity], v[kStereoSpread],
        v[kStereoModulation], v[kHighFreqDamp], m_fSampleRate);
    // Read after Coefficients, so a gate that depends on the new values is passed on up to date.
    SetRegionGate(kernel.RegionGate());
}
