/*
 * Runs the compact reverb kernel with five controllers. High and low cut are not among them:
 * ApplyControllers passes constants in their place.
 */
#include "Harnix/Reverb/Shells/CSelkanShell.h"

#include "Harnix/Reverb/ReverbRowHelpers.h"

const EffectDescription& CSelkanShell::Description()
{
    static const EffectDescription description {
        .info = { "Selkan", "Selkan", 192, 10, 0, 0, 0, "Reverb" },
        .controllers =
            [] {
                std::vector<ControllerRow> rows = reverbrows::RoomRows();
                // Becomes slot 5, after the four room rows. Four steps over 0 to 100 % allow 0,
                // 25, 50, 75 and 100.
                rows.push_back(reverbrows::DensityTimeRow(4));
                return rows;
            }(),
        .preset = { 0.0f, 20.0f, 20.0f, 20.0f, 100.0f, 100.0f },
        .presetName = "Chamber",
        .presetShortName = "Chamber",
    };
    return description;
}

long CSelkanShell::SetUpKernel(CVarnetVerb& kernel) { return kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate); }

void CSelkanShell::ApplyControllers(CVarnetVerb& kernel, const float* v)
{
    kernel.Coefficients(
        v[kMix], v[kPreDelay], v[kReflectivity], v[kRoomsize], kHighCut, kLowCut, v[kDensityTime], m_fSampleRate);
    // Read after Coefficients, so that the gate belongs to the values just set.
    SetRegionGate(kernel.RegionGate());
}
