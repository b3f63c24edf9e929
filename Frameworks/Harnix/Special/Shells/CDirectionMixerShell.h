#pragma once
// Effect 182 "DirMixer": turns the stereo image by a direction and sets its
// width against the mid signal; the kernel turns the other way round, so the
// shell hands it the negated direction.
#include "Harnix/PlugIn/CEffectShell.h"
#include "Harnix/Special/CDirectionMixer.h"

class CDirectionMixerShell : public CEffectShell<CDirectionMixer> {
public:
    enum : int { kInput = 1, kDirection, kBasis };

    static const EffectDescription& Description();

    CDirectionMixerShell()
        : CEffectShell(Description())
    {
    }

protected:
    long SetUpKernel(CDirectionMixer& kernel) override { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }
    void ApplyControllers(CDirectionMixer& kernel, const float* values) override;
};
