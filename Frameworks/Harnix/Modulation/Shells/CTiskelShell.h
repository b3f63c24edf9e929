#pragma once
// Effect 217 "Tiskel": the prime-tap random modulation kernel behind eight
// controllers, without an editor.
#include "Harnix/Modulation/CTiskel.h"
#include "Harnix/PlugIn/CEffectShell.h"

class CTiskelShell : public CEffectShell<CTiskel> {
public:
    enum : int {
        kDepth = 1,
        kRate,
        kPeriodicity,
        kCorrelation,
        kSpectralDensity,
        kStereoSpread,
        kStereoModulation,
        kHighFreqDamp,
    };

    static const EffectDescription& Description();

    CTiskelShell()
        : CEffectShell(Description())
    {
    }

protected:
    long SetUpKernel(CTiskel& kernel) override;
    void ApplyControllers(CTiskel& kernel, const float* values) override;
};
