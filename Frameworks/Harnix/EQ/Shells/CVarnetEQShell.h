#pragma once
// Effect 174 "Varnet EQ": three bands whose shelf frequencies are set too.
#include "Harnix/EQ/C3BandEQ.h"
#include "Harnix/EQ/Shells/CEQShell.h"

class CVarnetEQShell : public CEQShell<C3BandEQ> {
public:
    enum : int { kHighShelf = 1, kHighFrequency, kFrequency, kQ, kGain, kLowShelf, kLowFrequency };

    static const EffectDescription& Description();

    CVarnetEQShell()
        : CEQShell(Description())
    {
    }

protected:
    void Design(C3BandEQ& kernel, const float* values, float rate) override;
};
