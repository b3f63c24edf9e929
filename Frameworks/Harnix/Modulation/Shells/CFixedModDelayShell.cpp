/*
 * Runs the modulated delay from a few controllers and fills the rest of its parameter set with
 * constants on each update.
 */
#include "Harnix/Modulation/Shells/CFixedModDelayShell.h"

long CFixedModDelayShell::SetUpKernel(CModDelay& kernel)
{
    return kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate);
}

void CFixedModDelayShell::ApplyControllers(CModDelay& kernel, const float* v)
{
    // An effect without a feedback row has no value at index 4, so v[kFeedback] is read only where
    // the row exists.
    const bool hasFeedback = GetNumControllers() > kFeedback;
    CModDelay::Parameters p;
    p.mix = v[kMix];
    p.offset = m_fOffset;
    p.width = v[kIntensity];
    p.rate1 = v[kSpeed];
    p.rate2 = 1.0f;
    p.feedback = hasFeedback ? v[kFeedback] : 0.0f;
    // The right channel's LFO half a cycle away from the left's.
    p.stereoPhase = 180.0f;
    p.analogLeft = p.analogRight = 100.0f;
    p.rightRate1 = v[kSpeed];
    p.rightRate2 = 1.0f;
    kernel.Coefficients(p, m_fSampleRate);
    SetRegionGate(kernel.RegionGate());
}
