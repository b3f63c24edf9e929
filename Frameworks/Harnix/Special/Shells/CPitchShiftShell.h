#pragma once
// Effect 159 "Pitch Shifter II": the pitch shifter behind eight controllers,
// four of them without an editor control, and a small editor with the
// semitone and cent faders, the mix and three timing-precision buttons.
#include "Harnix/PlugIn/CGraphEffectShell.h"
#include "Harnix/Special/CPitchShift.h"

class CPitchShiftShell : public CGraphEffectShell<CPitchShift> {
public:
    enum : int { kMix = 1, kSemitones, kCents, kPrecision, kTiming, kDelay, kCrossfade, kStereoLink };
    enum : int { kTimingPreset = 0, kTimingManual, kTimingAuto, kTimingCepstrum };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CPitchShiftShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    // The delay (ms) and crossfade (%) the kernel gets for the Timing, Timing Precision, Delay and
    // Crossfade values, and its timing mode.
    struct Timing {
        float delay;
        float crossfade;
        float mode;
    };
    static Timing KernelTiming(float timing, float precision, float delay, float crossfade);

protected:
    long SetUpKernel(CPitchShift& kernel) override;
    void ApplyControllers(CPitchShift& kernel, const float* values) override;
};
