#pragma once
// Effect 144 "Oscillator": the function generator behind fifteen controllers,
// tuned in hertz or by note, octave and the pitch of A.
#include "Harnix/PlugIn/CEffectShell.h"
#include "Harnix/Special/CFunctionGenerator.h"

class CFunctionGeneratorShell : public CEffectShell<CFunctionGenerator> {
public:
    enum : int {
        kFrequency = 1,
        kSawtooth,
        kSinewave,
        kPulse,
        kPulsewidth,
        kNoise,
        kInput,
        kRingmodulation,
        kOscillator,
        kFreqSource,
        kNote,
        kOctave,
        kTune,
        kOscMode,
        kDCOffset,
    };

    static const EffectDescription& Description();

    CFunctionGeneratorShell()
        : CEffectShell(Description())
    {
    }

    // The tone's frequency from the controller values (values[i] for controller i).
    static float ToneFrequency(const float* values);

protected:
    long SetUpKernel(CFunctionGenerator& kernel) override { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }
    void ApplyControllers(CFunctionGenerator& kernel, const float* values) override;
};
