/*
 * Describes eight controllers and passes their values, together with the sample rate, to the
 * random modulation kernel on each update. It sets no editor flag and builds no views.
 */
#include "Harnix/Modulation/Shells/CTiskelShell.h"

namespace {
// Narrows LinearRow to the arguments used here, so these rows keep its default flags.
ControllerRow Linear(const char* name, const char* shortName, const char* unit, ParameterRange range, long steps)
{
    return LinearRow(name, shortName, unit, range, steps);
}
} // namespace

// Rows follow the controller numbers from 1, and slot 0 of the preset is unused: 35 is the depth,
// 10 Hz the rate. The rate scale bends at 20 Hz, on step 60 of 120, so the preset lies in the
// lower half.
const EffectDescription& CTiskelShell::Description()
{
    static const EffectDescription description {
        .info = { "Tiskel", "Tiskel", 217, 10, 0, 0, 0, "Modulation" },
        .controllers = {
            Linear("Depth", "Depth", "%", CTiskel::kPercent, 100),
            Ranged({ .kind = ControllerRow::Kind::TwoLinear, .name = "Rate", .shortName = "Rate", .unit = "Hz",
                       .middle = 20.0f, .breakPosition = 60, .steps = 120 },
                CTiskel::kRate),
            Linear("Periodicity", "Period", "%", CTiskel::kPercent, 100),
            Linear("Correlation", "Correl", "%", CTiskel::kPercent, 100),
            Linear("Spectral Density", "SpcDen", "", CTiskel::kPercent, 100),
            Linear("Stereo Spread", "Spread", "", CTiskel::kStereoSpread, 10),
            Linear("Stereo Modulation", "StrMod", "", CTiskel::kPercent, 100),
            Linear("High Freq. Damp", "HF Dmp", "", CTiskel::kDamping, 99),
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
    // Positional floats: a swapped pair would compile unnoticed, so keep the order of the
    // controller numbers.
    kernel.Coefficients(v[kDepth], v[kRate], v[kPeriodicity], v[kCorrelation], v[kSpectralDensity], v[kStereoSpread],
        v[kStereoModulation], v[kHighFreqDamp], m_fSampleRate);
    SetRegionGate(kernel.RegionGate());
}
