#pragma once
// Effect 176 "Varnet Compressor": the compressor kernel with four controls and
// no editor; gain 0 dB, a full soft knee, peak detection and auto gain are
// fixed, so full scale always leaves at full scale. It listens to a side chain.
#include "Harnix/Dynamics/CCompressor.h"
#include "Harnix/PlugIn/CEffectShell.h"

class CVarnetCompressorShell : public CEffectShell<CCompressor> {
public:
    enum : int { kThreshold = 1, kRatio, kAttack, kRelease };

    static const EffectDescription& Description();

    CVarnetCompressorShell()
        : CEffectShell(Description())
    {
    }

protected:
    long SetUpKernel(CCompressor& kernel) override;
    void ApplyControllers(CCompressor& kernel, const float* values) override;
};
