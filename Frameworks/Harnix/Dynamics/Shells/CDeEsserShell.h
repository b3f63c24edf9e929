#pragma once
// Effect 160 "DeEsser": the de-esser kernel behind six controllers, with an
// editor that draws the detector band and the cut filter from 200 Hz to 20 kHz
// and lights while the cut is at work.
#include "Harnix/Dynamics/CDeEsser.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

class CDeEsserShell : public CGraphEffectShell<CDeEsser> {
public:
    enum : int { kSupression = 1, kSensivity, kSupFrequency, kDetectorFrequency, kSmoothing, kMonitor };
    enum : int { kActivityLight = 19, kDetectorGraph = 20, kCutGraph = 21 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CDeEsserShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(1, 0); }
    void OnSync(int controller, int slot) override;
    void OnIdleTime() override;

protected:
    long SetUpKernel(CDeEsser& kernel) override;
    void ApplyControllers(CDeEsser& kernel, const float* values) override;

private:
    // The filters the editor draws, computed from the controllers on the main thread.
    DeEsserFilters m_display;
};
