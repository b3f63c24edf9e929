#pragma once
// Chorus and Flanger: the modulated delay with fixed settings behind a few
// controllers: mix, intensity (the width), speed and, where the effect has
// one, feedback. The two differ in their base delay and their description.
#include "Harnix/Modulation/CModDelay.h"
#include "Harnix/PlugIn/CEffectShell.h"

class CFixedModDelayShell : public CEffectShell<CModDelay> {
public:
    enum : int { kMix = 1, kIntensity, kSpeed, kFeedback };

    // offset: the kernel's Offset argument (base delay 10 × offset + 1 samples).
    CFixedModDelayShell(const EffectDescription& description, float offset)
        : CEffectShell(description)
        , m_fOffset(offset)
    {
    }

protected:
    long SetUpKernel(CModDelay& kernel) override;
    void ApplyControllers(CModDelay& kernel, const float* values) override;

private:
    float m_fOffset;
};
