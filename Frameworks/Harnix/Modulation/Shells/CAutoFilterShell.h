#pragma once
// Effect 162 "AutoFilter": the auto-filter kernel behind 28 controllers, a side
// chain for its envelope and an editor with a two-handle LFO frequency knob.
#include "Harnix/Modulation/CAutoFilter.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

class CAutoFilterShell : public CGraphEffectShell<CAutoFilter> {
public:
    enum : int {
        kInputDistortion = 1,
        kOutputDistortion,
        kCutoff,
        kResonance,
        kFatness,
        kSlope,
        kLfoCoarse,
        kLfoFine,
        kSpeedModulation,
        kStereoPhase,
        kWaveform,
        kPulsewidth,
        kModulation,
        kLfoSync,
        kLfoDelay,
        kThreshold,
        kAttack,
        kDecay,
        kSustain,
        kRelease,
        kEnvModulation,
        kDynModulation,
        kVolume,
        kRegionGate,
        kBeatSync,
        kRate,
        kSyncPhase,
        kDrySignal,
    };
    // Editor slots the shell fills itself.
    enum : unsigned long { kSlotStereoPhase = 13, kSlotKnob = 28, kSlotReadOut = 42 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CAutoFilterShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    long GetNumQuarnelControls() override { return 23; }
    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(kLfoCoarse, 0); }
    void OnSync(int controller, int slot) override;

    // How many times the kernel's coefficients were recomputed.
    long CoefficientUpdates() const { return m_lUpdates; }
    float ShownLfoFrequency() const { return m_fShownLfo; }

protected:
    long SetUpKernel(CAutoFilter& kernel) override;
    void ApplyControllers(CAutoFilter& kernel, const float* values) override;

private:
    CAutoFilter::Settings m_last {};
    bool m_bApplied = false;
    long m_lUpdates = 0;
    float m_fShownLfo = 0.0f;
};
