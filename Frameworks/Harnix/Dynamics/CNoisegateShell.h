#pragma once
// Effect 179 "Noise Gate": the gate kernel behind ten controllers, with a side
// chain; its look-ahead is the latency it reports.
#include "Harnix/CEffectShell.h"
#include "Harnix/Dynamics/CNoisegate.h"

class CNoisegateShell : public CEffectShell<CNoisegate> {
public:
    enum : int {
        kThreshold = 1,
        kHysteresis,
        kReduction,
        kAttack,
        kHold,
        kRelease,
        kSidechainHighCut,
        kSidechainLowCut,
        kLookahead,
        kSidechainMonitor,
    };

    static const EffectDescription& Description();

    CNoisegateShell()
        : CEffectShell(Description())
    {
    }

protected:
    long SetUpKernel(CNoisegate& kernel) override;
    void ApplyControllers(CNoisegate& kernel, const float* values) override;
};
