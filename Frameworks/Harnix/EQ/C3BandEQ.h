#pragma once
// Three bands in series, as the three-band equalizers use them: a first-order
// high shelf, a peaking mid band and a first-order low shelf. The mid band and
// the low shelf are left out while their gain is 0 dB, keeping their state
// for when they come back.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/EQ/CHiShelf.h"
#include "Harnix/EQ/CLoShelf.h"
#include "Harnix/EQ/CParametricEQ.h"

#include <cstdint>

class C3BandEQ : public CBasicFX {
public:
    C3BandEQ() = default;

    long Setup(long inputs, long outputs);
    long Reset();
    // Shelf frequencies in Hz, gains in dB; every band glides to a new design.
    void Coefficients(float highFrequency, float highGain, float midFrequency, float midGain, float midQ,
        float lowFrequency, float lowGain, float rate);
    long OnProcess(SDXfer* in, SDXfer* out) override;
    long RegionGate() const { return m_highShelf.RegionGate() + m_mid.RegionGate() + m_lowShelf.RegionGate(); }

    bool MidUsed() const { return m_lMidUsed != 0; }
    bool LowShelfUsed() const { return m_lLowShelfUsed != 0; }
    CHiShelf& HighShelf() { return m_highShelf; }
    CParametricEQ& Mid() { return m_mid; }
    CLoShelf& LowShelf() { return m_lowShelf; }

private:
    CHiShelf m_highShelf;
    CParametricEQ m_mid;
    CLoShelf m_lowShelf;
    std::int32_t m_lMidUsed = 0;
    std::int32_t m_lLowShelfUsed = 0;
};
