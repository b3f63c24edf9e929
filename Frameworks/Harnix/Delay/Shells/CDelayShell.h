#pragma once
// What the delay effects' shells share: the host tempo handed to the kernel
// before each block, the coupled cut controllers, and the moved notification
// for the two cuts.
#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Delay/Shells/DelayShellParts.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

template <class Kernel> class CDelayShell : public CGraphEffectShell<Kernel> {
public:
    CDelayShell(const EffectDescription& description, const EditorDescription& editor, int highCut, int lowCut)
        : CGraphEffectShell<Kernel>(description, editor)
        , m_iHighCut(highCut)
        , m_iLowCut(lowCut)
    {
    }

    long OnSetup() override
    {
        const long result = CGraphEffectShell<Kernel>::OnSetup();
        delayshell::CoupleCuts(*this, m_iHighCut, m_iLowCut);
        if (Kernel* kernel = this->GetKernel())
            kernel->SetTempo(this->GetBPM());
        return result;
    }

    void OnExecute(bool muted) override
    {
        if (Kernel* kernel = this->GetKernel())
            kernel->SetTempo(this->GetBPM());
        CGraphEffectShell<Kernel>::OnExecute(muted);
    }

    void ControlChange(long index) override
    {
        if (index == m_iHighCut || index == m_iLowCut)
            this->FireSomethingMovedNotification(static_cast<unsigned long>(index));
    }

protected:
    long SetUpKernel(Kernel& kernel) override
    {
        return kernel.Setup(this->m_lNumInputs, this->m_lNumOutputs, this->m_fSampleRate);
    }

    // The delay in milliseconds that a note controller and its groove give at the shell's tempo.
    float NoteDelay(int note, int groove)
    {
        float n = 0.0f;
        float g = 0.0f;
        if (CCTRLController* c = this->GetController(note))
            c->GetValue(n);
        if (CCTRLController* c = this->GetController(groove))
            c->GetValue(g);
        return delayshell::NoteMilliseconds(g, n, this->GetBPM());
    }

private:
    int m_iHighCut;
    int m_iLowCut;
};
