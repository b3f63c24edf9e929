#pragma once
// Effect 161 "Ensemble": the multi-voice chorus behind eleven controllers, with
// an editor whose shaded plane changes shape with the voices, the LFOs and the
// random modulation. Stereo only.
#include "Harnix/Modulation/CEnsemble.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

class GFXTrevant;

class CEnsembleShell : public CGraphEffectShell<CEnsemble> {
public:
    enum : int {
        kMix = 1,
        kEffectGain,
        kVoices,
        kRate1,
        kIntensity1,
        kRate2,
        kIntensity2,
        kRandomRate,
        kRandomIntensity,
        kStereoPhase,
        kStereoBase,
    };
    enum : long { kPlaneId = 29 };
    // The status bit that asks the idle time for a new rendering of the plane.
    static constexpr std::uint32_t kRedrawPlane = 1;

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CEnsembleShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(kVoices, 0); }
    void OnSync(int controller, int) override;
    void OnIdleTime() override;

    // The editor's shaded plane; null while no editor is built.
    GFXTrevant* GetPlaneView() const;

protected:
    long SetUpKernel(CEnsemble& kernel) override;
    void ApplyControllers(CEnsemble& kernel, const float* values) override;
};
