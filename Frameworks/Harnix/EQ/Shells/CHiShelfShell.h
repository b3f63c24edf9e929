#pragma once
// Effect 143 "High Shelf Filter": the first-order high shelf with gain and frequency.
#include "Harnix/EQ/CHiShelf.h"
#include "Harnix/EQ/Shells/CEQShell.h"

class CHiShelfShell : public CEQShell<CHiShelf> {
public:
    enum : int { kGain = 1, kFrequency };

    static const EffectDescription& Description();

    CHiShelfShell()
        : CEQShell(Description())
    {
    }

protected:
    void Design(CHiShelf& kernel, const float* values, float rate) override;
};
