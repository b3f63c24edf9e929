#pragma once
// Effect 141 "High Pass Filter": the high-pass cut filter with a settable order and glide.
#include "Harnix/EQ/CHighPass.h"
#include "Harnix/EQ/Shells/CEQShell.h"

class CHiPassShell : public CEQShell<CHighPass> {
public:
    enum : int { kFrequency = 1, kOrder, kSmoothing };

    static const EffectDescription& Description();

    CHiPassShell()
        : CEQShell(Description())
    {
    }

protected:
    void Design(CHighPass& kernel, const float* values, float rate) override;
};
