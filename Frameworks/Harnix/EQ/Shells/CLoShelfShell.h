#pragma once
// Effect 142 "Low Shelf Filter": the first-order low shelf with gain and frequency.
#include "Harnix/EQ/CLoShelf.h"
#include "Harnix/EQ/Shells/CEQShell.h"

class CLoShelfShell : public CEQShell<CLoShelf> {
public:
    enum : int { kGain = 1, kFrequency };

    static const EffectDescription& Description();

    CLoShelfShell()
        : CEQShell(Description())
    {
    }

protected:
    void Design(CLoShelf& kernel, const float* values, float rate) override;
};
