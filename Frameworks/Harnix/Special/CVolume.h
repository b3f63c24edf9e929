#pragma once
// A gain and polarity stage: each channel's gain glides towards its target by
// a thousandth of the difference per sample, through zero when the polarity
// turns; settled at unity it copies. The whole of the Volume effect and the
// output level of the five-band equalizers.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"

#include <cstdint>

class CVolume : public CBasicFX {
public:
    enum : long { kClamped = 1001 };
    // The gain controller's range, which the shell's row offers and Coefficients clamps to.
    static constexpr ParameterRange kGain { -96.0f, 24.0f };
    enum Phase : long { kNormal = 0, kInverted = 1, kLeftInverted = 2, kRightInverted = 3 };

    CVolume() = default;

    long Setup(long inputs, long outputs);
    // Gain in dB (-100..24), phase 0..3: 0 or kClamped.
    long Coefficients(float gain, long phase);
    long Reset();
    long RegionGate() const { return m_lRegionGate; }
    long GetSrc() const { return m_lNumOutputs; }
    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    float TargetGain(long channel) const { return m_fTarget[channel & 1]; }
    float CurrentGain(long channel) const { return m_fCurrent[channel & 1]; }

private:
    float m_fTarget[2] = { 0.0f, 0.0f };
    float m_fCurrent[2] = { 0.0f, 0.0f };
    std::int32_t m_lRegionGate = 0;
    // Until the first block the gains start at their targets rather than glide up from 0.
    bool m_bFresh = true;
};
