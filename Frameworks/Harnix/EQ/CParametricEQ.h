#pragma once
// The peaking band of the EQ effects: the input plus a gain-weighted
// second-order band-pass of it, raising or lowering a band around the set
// frequency by the gain, with the set Q. A new design glides in linearly over
// 256 samples when the caller asks for it; at 0 dB the kernel copies. The band
// runs in the trapezoidal state-variable form (TwoPoleFilter) on its weight,
// tuning and damping, so a new design never meets a state kept in another's
// scale, and a glide that narrows the band keeps of its states only what the
// narrower band holds.
#include "Harnix/EQ/CFilterKernel.h"
#include "Harnix/EQ/CoefficientSet.h"

class CParametricEQ : public CFilterKernel {
public:
    enum : long { kClampedGain = 1001, kClampedQ = 1002, kClampedFrequency = 1003, kClampedRate = 1005 };
    static constexpr std::int32_t kGlideSamples = 256;
    // The mid band's frequency and Q on the three-band equalizers.
    static constexpr ParameterRange kMidFrequencyRange { 50.0f, 10000.0f };
    static constexpr ParameterRange kMidQRange { 0.7f, 4.0f };
    // Shared by every peaking control: the union of their ranges.
    static constexpr ParameterRange kGainAccepted = Union(kGainRange, kDeepCutGainRange);
    static constexpr ParameterRange kFrequencyAccepted = kFrequencyRange;
    static constexpr ParameterRange kQAccepted = kQRange;
    static_assert(Contains(kGainAccepted, kGainRange) && Contains(kGainAccepted, kDeepCutGainRange));
    static_assert(Contains(kFrequencyAccepted, kMidFrequencyRange));
    static_assert(Contains(kQAccepted, kMidQRange));

    // H(z) = 1 + b (1 - z^-2) / (1 + a1 z^-1 + a2 z^-2), the band-pass being 1 at the centre; made of the
    // weight 10^(gain / 20) - 1, the warped tuning g = tan(pi f / rate) and the damping k = 1 / Q.
    struct Band {
        float b;
        float a1;
        float a2;
        float weight;
        float g;
        float k;
    };
    // The design for a centre frequency, a gain in dB and a Q (arguments within range).
    static Band Design(float frequency, float gain, float q, float rate);
    // The band of a weight, a tuning and a damping.
    static Band FromTuning(float weight, float g, float k);

    long Setup(long inputs, long outputs);
    // Frequency in Hz, gain in dB, Q, rate, glide 0 (none) or on (256 samples).
    long Coefficients(float frequency, float gain, float q, float rate, long glide);
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    long FrequencyResponse(const float* in, float* out, const float* table, long points);

    Band CurrentSection() const { return FromTuning(m_current.c[0], m_current.c[1], m_current.c[2]); }
    long GlideRemaining() const { return m_current.count; }

protected:
    void LandGlide() override { LandOnTarget(m_current, m_target); }

private:
    CoefficientSet m_current;
    CoefficientSet m_target;
    CoefficientSet m_step;
    CoefficientSet m_blockStart;
    float m_fLastFrequency = 0.0f;
    float m_fLastGain = 0.0f;
    float m_fLastQ = 0.0f;
    float m_fLastRate = 0.0f;
    Band m_graph {};
};
