#pragma once
// Effect 171 "High Cut": the three-stage low-pass (18 dB per octave) with a 10 ms glide;
// slot 1 holds a placeholder where the other EQs keep their gain.
#include "Harnix/EQ/CLowPass.h"
#include "Harnix/EQ/Shells/CEQShell.h"

class CLoPass_EQ_Shell : public CEQShell<CLowPass> {
public:
    enum : int { kPlaceholder = 1, kFrequency };

    static const EffectDescription& Description();

    CLoPass_EQ_Shell()
        : CEQShell(Description())
    {
    }

protected:
    void Design(CLowPass& kernel, const float* values, float rate) override;
};
