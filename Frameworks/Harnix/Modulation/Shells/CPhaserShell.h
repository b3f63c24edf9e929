#pragma once
// Effect 152 "Phaser": the phaser kernel behind fifteen controllers, of which
// the host sees the first nine; sweep floor and ceiling move as a pair.
#include "Harnix/Modulation/CPhaser.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

class CPhaserShell : public CGraphEffectShell<CPhaser> {
public:
    enum : int {
        kRate1 = 1,
        kRate2,
        kLfoMix,
        kColor,
        kSweepFloor,
        kSweepCeiling,
        kOrder,
        kEnvModulation,
        kStereoPhase,
        kMix,
        kDirectEnvModulation,
        kWarmth,
        kFeedbackFilter,
        kLowPassCutoff,
        kHighPassCutoff,
    };
    enum : unsigned long { kLfoMixSlider = 14, kFirstLfoShareField = 17 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CPhaserShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    long GetNumQuarnelControls() override { return 10; }
    void ControlChange(long index) override;
    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(kLfoMix, 0); }
    void OnSync(int controller, int) override;

protected:
    long SetUpKernel(CPhaser& kernel) override;
    void ApplyControllers(CPhaser& kernel, const float* values) override;
};
