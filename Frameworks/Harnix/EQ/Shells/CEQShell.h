#pragma once
// The shell of the editor-less equalizers: the kernel is set up for the
// shell's channels, every controller change designs it anew from all values,
// and its tail becomes the effect's region gate.
#include "Harnix/PlugIn/CEffectShell.h"

template <class Kernel> class CEQShell : public CEffectShell<Kernel> {
public:
    using CEffectShell<Kernel>::CEffectShell;

protected:
    // values[i] is controller i's value in its unit.
    virtual void Design(Kernel& kernel, const float* values, float rate) = 0;

    long SetUpKernel(Kernel& kernel) override { return kernel.Setup(this->m_lNumInputs, this->m_lNumOutputs); }
    void ApplyControllers(Kernel& kernel, const float* values) override
    {
        Design(kernel, values, this->m_fSampleRate);
        this->SetRegionGate(kernel.RegionGate());
    }
};
