#pragma once
// Effect 139 "Parametric EQ": one peaking band with gain, frequency and Q.
#include "Harnix/EQ/CParametricEQ.h"
#include "Harnix/EQ/Shells/CEQShell.h"

class CParEQShell : public CEQShell<CParametricEQ> {
public:
    enum : int { kGain = 1, kFrequency, kQ };

    static const EffectDescription& Description();

    CParEQShell()
        : CEQShell(Description())
    {
    }

protected:
    void Design(CParametricEQ& kernel, const float* values, float rate) override;
};
