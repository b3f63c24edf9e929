#pragma once
// Effect 167 "Rull EQ": three bands with fixed shelves at 15 kHz and 50 Hz, a
// movable mid band between them, and gains down to -30 dB.
#include "Harnix/EQ/C3BandEQ.h"
#include "Harnix/EQ/Shells/CEQShell.h"

class C3BandEQShell : public CEQShell<C3BandEQ> {
public:
    enum : int { kHighShelf = 1, kFrequency, kQ, kGain, kLowShelf };
    static constexpr float kHighShelfFrequency = 15000.0f;
    static constexpr float kLowShelfFrequency = 50.0f;
    static_assert(Contains(CFirstOrderShelf::kFrequencyAccepted, { kHighShelfFrequency, kLowShelfFrequency }));

    static const EffectDescription& Description();

    C3BandEQShell()
        : CEQShell(Description())
    {
    }

protected:
    void Design(C3BandEQ& kernel, const float* values, float rate) override;
};
