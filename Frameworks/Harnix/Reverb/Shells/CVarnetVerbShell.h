#pragma once
// Effect 150 "VarnetVerb": the compact reverb kernel behind ten controllers,
// three of which modulate the copy tap, with an editor for the first six.
#include "Harnix/PlugIn/CGraphEffectShell.h"
#include "Harnix/Reverb/CVarnetVerb.h"

class CVarnetVerbShell : public CGraphEffectShell<CVarnetVerb> {
public:
    enum : int {
        kMix = 1,
        kPreDelay,
        kReflectivity,
        kRoomsize,
        kHighCut,
        kLowCut,
        kDensityTime,
        kModulationRate,
        kModulationInt,
        kModulationPhase,
    };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CVarnetVerbShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    void ControlChange(long index) override;

protected:
    long SetUpKernel(CVarnetVerb& kernel) override;
    void ApplyControllers(CVarnetVerb& kernel, const float* values) override;

private:
    // The modulation phase last handed to the kernel; handing it over again would realign the
    // oscillators at every controller change.
    std::atomic<float> m_fSentPhase { 1000.0f };
};
