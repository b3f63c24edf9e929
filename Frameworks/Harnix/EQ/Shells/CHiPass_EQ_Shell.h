#pragma once
// Effect 172 "Low Cut": the three-stage high-pass (18 dB per octave) with a 10 ms glide;
// slot 1 holds a placeholder where the other EQs keep their gain.
#include "Harnix/EQ/CHighPass.h"
#include "Harnix/EQ/Shells/CEQShell.h"

class CHiPass_EQ_Shell : public CEQShell<CHighPass> {
public:
    enum : int { kPlaceholder = 1, kFrequency };

    static const EffectDescription& Description();

    CHiPass_EQ_Shell()
        : CEQShell(Description())
    {
    }

protected:
    void Design(CHighPass& kernel, const float* values, float rate) override;
};
