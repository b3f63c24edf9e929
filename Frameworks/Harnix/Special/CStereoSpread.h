#pragma once
// A stereo widener: the mono sum is split into 2 to 12 geometrically spaced
// resonator bands of alternating sign whose gain moves from the lower to the
// upper intensity; their sum is added to the left and taken from the right,
// so the mono sum of the output stays that of the input. Each resonator runs
// as a trapezoidal state-variable section (TwoPoleFilter) with the same
// response, so new bands go on from the sound the old ones hold.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/TwoPoleFilter.h"

#include <cstdint>
#include <memory>

class CStereoSpread : public CBasicFX {
public:
    static constexpr int kMaxBands = 12;
    static constexpr ParameterRange kFrequency { 20.0f, 20000.0f }; // Lower, Upper
    static constexpr ParameterRange kOrder { 2.0f, float(kMaxBands) };
    static constexpr ParameterRange kIntensity { -100.0f, 100.0f }; // Lower and Upper Intensity

    CStereoSpread() = default;

    long Setup(long inputs, long outputs);
    long Reset();
    // Lower and upper Hz, order (band count), lower and upper intensity in %, rate: 0 or kClamped.
    virtual long Coefficients(
        float lower, float upper, float order, float lowerIntensity, float upperIntensity, float rate);
    long RegionGate() const { return m_lRegionGate; }
    long GetSrc() const { return m_lNumInputs; }
    long GetDst() const { return m_lNumOutputs; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float) override;
    using CBasicFX::Core;

    long LastBand() const { return m_lLastBand; }
    float BandGain(int band) const { return m_fGain[band]; }
    float BandA1(int band) const { return m_fA1[band]; }
    float BandA2(int band) const { return m_fA2[band]; }

private:
    struct BandState {
        float band[kMaxBands];
        float low[kMaxBands];
    };
    template <int Bands>
    void Run(const float* inL, long inLStride, const float* inR, long inRStride, float* outL, float* outR,
        long outStride, long frames);

    std::unique_ptr<BandState> m_state;
    std::int32_t m_lLastBand = 1;
    float m_fGain[kMaxBands] = {};
    float m_fA1[kMaxBands] = {};
    float m_fA2[kMaxBands] = {};
    TwoPoleFilter::Coefficients m_section[kMaxBands] {};
    std::int32_t m_lRegionGate = 0;
};
