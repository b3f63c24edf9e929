#pragma once
// Effect 180 "Varnet Gate": the gate kernel with five controllers and no
// editor; hysteresis (-3 dB), reduction (-100 dB), the side-chain filters
// (off) and the monitor (off) are fixed. It listens to a side chain and
// reports its look-ahead as its latency.
#include "Harnix/Dynamics/CNoisegate.h"
#include "Harnix/PlugIn/CEffectShell.h"

class CVarnetgateShell : public CEffectShell<CNoisegate> {
public:
    enum : int { kThreshold = 1, kAttack, kHold, kRelease, kLookahead };

    static const EffectDescription& Description();

    CVarnetgateShell()
        : CEffectShell(Description())
    {
    }

protected:
    long SetUpKernel(CNoisegate& kernel) override;
    void ApplyControllers(CNoisegate& kernel, const float* values) override;
};
