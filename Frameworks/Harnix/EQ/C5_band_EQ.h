#pragma once
// A complete five-band equalizer in one kernel: a low shelf or high-pass, a
// peaking band or second-order low shelf, a peaking band, a peaking band or
// second-order high shelf, a high shelf or low-pass, and an output level. Both
// members of a switchable band are designed on every change, so a new type
// switches to an up-to-date filter, which starts from rest: what it held when it
// last ran belongs to another signal.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/EQ/CHiShelf.h"
#include "Harnix/EQ/CHiShelf2.h"
#include "Harnix/EQ/CHighPass.h"
#include "Harnix/EQ/CLoShelf.h"
#include "Harnix/EQ/CLoShelf2.h"
#include "Harnix/EQ/CLowPass.h"
#include "Harnix/EQ/CParametricEQ.h"
#include "Harnix/Special/CVolume.h"

#include <cstdint>

class C5_band_EQ : public CBasicFX {
public:
    // Every argument of one design, in the order Coefficients takes them.
    struct Settings {
        float gain[5] {}; // dB, bands 1 to 5
        float frequency[5] { 20.0f, 200.0f, 1000.0f, 4000.0f, 10000.0f }; // Hz
        float highPassSlope = 3.0f; // stages of band 1's high-pass
        float q[3] { 0.7f, 0.7f, 0.7f }; // bands 2, 3, 4 (the shelf slope of bands 2 and 4's shelves)
        float lowPassSlope = 3.0f; // stages of band 5's low-pass
        float enable[5] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        float type[4] {}; // bands 1, 2, 4, 5: not 0 for the second type
        float level = 0.0f; // dB
        float rate = harnix::kDefaultRate;
    };

    C5_band_EQ() = default;

    long Setup(long inputs, long outputs);
    long Reset();
    long Coefficients(float gain1, float gain2, float gain3, float gain4, float gain5, float frequency1,
        float frequency2, float frequency3, float frequency4, float frequency5, float highPassSlope, float q2, float q3,
        float q4, float lowPassSlope, float enable1, float enable2, float enable3, float enable4, float enable5,
        float type1, float type2, float type4, float type5, float level, float rate);
    long Coefficients(const Settings& s);
    long OnProcess(SDXfer* in, SDXfer* out) override;

    // Band 1, 2, 4 or 5 runs its second type.
    bool SecondType(int band) const;
    // The tail of the nine filters together.
    long RegionGate() const;

    CLoShelf& LowShelf() { return m_lowShelf; }
    CHighPass& HighPass() { return m_highPass; }
    CParametricEQ& Peak2() { return m_peak2; }
    CLoShelf2& LowShelf2() { return m_lowShelf2; }
    CParametricEQ& Peak3() { return m_peak3; }
    CParametricEQ& Peak4() { return m_peak4; }
    CHiShelf2& HighShelf2() { return m_highShelf2; }
    CHiShelf& HighShelf() { return m_highShelf; }
    CLowPass& LowPass() { return m_lowPass; }
    CVolume& Level() { return m_level; }

private:
    // Runs the filter a band has now (filtering: not a cut in bypass), from rest when the band ran another one,
    // or none, in the block before.
    void RunBand(int band, CFilterKernel& filter, bool filtering, long position, SDXfer* out);

    CLoShelf m_lowShelf;
    CHighPass m_highPass;
    CParametricEQ m_peak2;
    CLoShelf2 m_lowShelf2;
    CParametricEQ m_peak3;
    CParametricEQ m_peak4;
    CHiShelf2 m_highShelf2;
    CHiShelf m_highShelf;
    CLowPass m_lowPass;
    CVolume m_level;
    // Bands 5, 4, 2 and 1: 1 for the second type.
    std::int32_t m_lBandTypes[4] = { 0, 0, 0, 0 };
    // The filter bands 5, 4, 2 and 1 ran in the last block, null for none (a cut in bypass copies, and nothing ran
    // before the first block), so that a filter switched in starts from rest.
    const CBasicFX* m_pRan[4] = { nullptr, nullptr, nullptr, nullptr };
};
