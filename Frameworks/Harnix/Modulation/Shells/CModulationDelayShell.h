#pragma once
// Effect 181 "Modulation Delay": every input of the modulated delay as a
// controller, of which the host sees the first eleven, with an editor; the
// kernel is recomputed only when a value or the rate changed.
#include "Harnix/Modulation/CModDelay.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

#include <array>

class CModulationDelayShell : public CGraphEffectShell<CModDelay> {
public:
    enum : int {
        kMix = 1,
        kOffset,
        kWidth,
        kRate1,
        kRate2,
        kLfoMix,
        kFeedback,
        kVolumeModulation,
        kAntiPitch,
        kConstantModulation,
        kStereoPhase,
        kTrueAnalog,
        kAnalogLeft,
        kAnalogRight,
        kRightRate1,
        kRightRate2,
        kStereo,
        kControllerCount = kStereo,
    };
    enum : unsigned long { kLfoMixSlider = 25, kFirstLfoShareField = 14 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CModulationDelayShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    long GetNumQuarnelControls() override { return 12; }
    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(kLfoMix, 0); }
    void OnSync(int controller, int) override;

    // How often the kernel's coefficients were recomputed.
    long CoefficientCalls() const { return m_lCoefficientCalls; }

protected:
    long SetUpKernel(CModDelay& kernel) override;
    void ApplyControllers(CModDelay& kernel, const float* values) override;

private:
    // The values of the last recomputation; True Analog starts at a value it never takes,
    // so that the first change always reaches the kernel.
    std::array<float, kControllerCount + 1> m_remembered { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10.0f };
    float m_fRememberedRate = 0.0f;
    long m_lCoefficientCalls = 0;
};
