#pragma once
// Effect 179 "Noise Gate": the gate kernel behind ten controllers and an editor,
// with a side chain; its look-ahead is the latency it reports.
#include "Harnix/Dynamics/CNoisegate.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

class CNoisegateShell : public CGraphEffectShell<CNoisegate> {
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
    static const EditorDescription& Editor();

    CNoisegateShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

protected:
    long SetUpKernel(CNoisegate& kernel) override;
    void ApplyControllers(CNoisegate& kernel, const float* values) override;
};
