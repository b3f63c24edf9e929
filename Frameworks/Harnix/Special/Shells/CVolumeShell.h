#pragma once
// Effect 183 "Volume": a gain from -96 to +24 dB and a polarity switch, whose
// per-channel entries exist only when the effect runs in stereo.
#include "Harnix/PlugIn/CEffectShell.h"
#include "Harnix/Special/CVolume.h"

class CVolumeShell : public CEffectShell<CVolume> {
public:
    enum : int { kGain = 1, kPhase };

    // The stereo effect; a mono one has only the first two entries of "Phase".
    static const EffectDescription& Description();
    static const EffectDescription& MonoDescription();

    CVolumeShell()
        : CEffectShell(Description())
    {
    }

protected:
    long SetUpKernel(CVolume& kernel) override;
    void ApplyControllers(CVolume& kernel, const float* values) override;
    const EffectDescription& ControllerDescription() const override;
};
