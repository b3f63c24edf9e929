#pragma once
// Effect 140 "Low Pass Filter": the low-pass cut filter with a settable order and glide.
#include "Harnix/EQ/CLowPass.h"
#include "Harnix/EQ/Shells/CEQShell.h"

class CLoPassShell : public CEQShell<CLowPass> {
public:
    enum : int { kFrequency = 1, kOrder, kSmoothing };

    static const EffectDescription& Description();

    CLoPassShell()
        : CEQShell(Description())
    {
    }

protected:
    void Design(CLowPass& kernel, const float* values, float rate) override;
};
