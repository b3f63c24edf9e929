#pragma once
// Effect 254 "Volume" of the dynamics family: stereo width, gain and balance,
// without an editor. Its controllers stay unindexed, so moving them makes no
// automation calls.
#include "Harnix/Dynamics/CWBPan.h"
#include "Harnix/PlugIn/CEffectShell.h"

class CWBPanShell : public CEffectShell<CWBPan> {
public:
    enum : int { kWidth = 1, kGain, kBalance };

    static const EffectDescription& Description();

    CWBPanShell()
        : CEffectShell(Description())
    {
    }

    // Nothing to clear: the matrix keeps no history.
    long Reset(long) override { return 1; }

protected:
    long SetUpKernel(CWBPan&) override { return 0; }
    void ApplyControllers(CWBPan& kernel, const float* values) override;
};
