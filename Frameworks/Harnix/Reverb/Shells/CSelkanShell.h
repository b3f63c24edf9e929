#pragma once
// Effect 192 "Selkan": the compact reverb kernel behind five controllers, with
// fixed filters, no modulation and no editor.
#include "Harnix/PlugIn/CEffectShell.h"
#include "Harnix/Reverb/CVarnetVerb.h"

class CSelkanShell : public CEffectShell<CVarnetVerb> {
public:
    enum : int { kMix = 1, kPreDelay, kReflectivity, kRoomsize, kDensityTime };
    static constexpr float kHighCut = 2500.0f;
    static constexpr float kLowCut = 300.0f;

    static const EffectDescription& Description();

    CSelkanShell()
        : CEffectShell(Description())
    {
    }

protected:
    long SetUpKernel(CVarnetVerb& kernel) override;
    void ApplyControllers(CVarnetVerb& kernel, const float* values) override;
};
