#pragma once
// Effect 195 "Hushwell": the spectral noise reducer behind six controllers, with
// an editor of three sliders, three knobs and the gate curve drawn from the
// threshold, reduction, slope and tilt. It delays its input by one frame.
#include "Harnix/PlugIn/CGraphEffectShell.h"
#include "Harnix/Special/CDenoise.h"

class CDenoiseShell : public CGraphEffectShell<CDenoise> {
public:
    enum : int {
        kThreshold = 1,
        kReduce,
        kNoiseType,
        kFrequencySmoothing,
        kTimeSmoothing,
        kSlope,
    };
    enum : unsigned long { kSlotGraph = 20 };
    static constexpr long kProcessDelay = OverlapFrames::kFrame;

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CDenoiseShell()
        : CGraphEffectShell(Description(), Editor())
    {
        SetProcessDelay(kProcessDelay);
    }

    void OnCreateEditor() override;

protected:
    long SetUpKernel(CDenoise& kernel) override { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }
    void ApplyControllers(CDenoise& kernel, const float* values) override;
};
