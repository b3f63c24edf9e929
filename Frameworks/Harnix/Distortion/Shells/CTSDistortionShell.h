#pragma once
// Effect 191 "ClipDistortion": the clip distortion kernel behind ten
// controllers, of which the host sees the first eight, with an editor whose
// shaded graph follows six of them.
#include "Harnix/Distortion/CTS9Distortion.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

class CTSDistortionShell : public CGraphEffectShell<CTS9Distortion> {
public:
    enum : int {
        kClipDrive = 1,
        kClipTone,
        kClipSymmetry,
        kMix,
        kClipFilter,
        kSumFilter,
        kToneGain,
        kToneFreqency,
        kInputGain,
        kOutputGain,
    };
    enum : long { kGraphId = 23 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CTSDistortionShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    long GetNumQuarnelControls() override { return 9; }
    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(1, 0); }
    void OnSync(int controller, int) override;
    void OnIdleTime() override;

protected:
    long SetUpKernel(CTS9Distortion& kernel) override;
    void ApplyControllers(CTS9Distortion& kernel, const float* values) override;

private:
    // A controller's fader position as a share of its range.
    float Position(int controller);
};
