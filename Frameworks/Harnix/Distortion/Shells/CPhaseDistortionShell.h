#pragma once
// Effect 196 "PhaseDistortion": the phase distortion kernel behind seven
// controllers, of which the host sees the first five, with an editor and a
// shaded graph. Its base delay is the latency it reports.
#include "Harnix/Distortion/CPhaseDistortion.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

class CPhaseDistortionShell : public CGraphEffectShell<CPhaseDistortion> {
public:
    enum : int { kMix = 1, kIntensity, kMaxModulation, kCutoff, kResonance, kMonitor, kPhaseReverse };
    enum : long { kGraphId = 19 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CPhaseDistortionShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    long GetNumQuarnelControls() override { return 6; }
    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(2, 0); }
    void OnSync(int controller, int) override;
    void OnIdleTime() override;

protected:
    long SetUpKernel(CPhaseDistortion& kernel) override;
    void ApplyControllers(CPhaseDistortion& kernel, const float* values) override;
};
