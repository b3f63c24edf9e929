#pragma once
// The first-order shelves: the input plus a gain-weighted first-order low-pass
// (CLoShelf) or high-pass (CHiShelf) of it, so that one side of the corner is
// raised or lowered by the gain and the other passes unchanged. A new design
// glides in over 20 ms when the caller asks for it; at 0 dB the kernel copies.
// The section runs in the trapezoidal form on its weight and its corner
// coefficient, its state at the signal's level whatever the corner.
#include "Harnix/EQ/CFilterKernel.h"
#include "Harnix/EQ/CoefficientSet.h"

class CFirstOrderShelf : public CFilterKernel {
public:
    enum class Kind { Low, High };
    enum : long { kClampedGain = 1001, kClampedFrequency = 1003, kClampedRate = 1005 };
    static constexpr float kGlideSeconds = 0.02f;
    // Varnet EQ's shelf frequencies.
    static constexpr ParameterRange kHighFrequencyRange { 1000.0f, 20000.0f };
    static constexpr ParameterRange kLowFrequencyRange { 20.0f, 1000.0f };
    // Shared by every first-order shelf control: the union of their ranges.
    static constexpr ParameterRange kGainAccepted = Union(kGainRange, kDeepCutGainRange);
    static constexpr ParameterRange kFrequencyAccepted = kFrequencyRange;
    static_assert(Contains(kGainAccepted, kGainRange) && Contains(kGainAccepted, kDeepCutGainRange));
    static_assert(
        Contains(kFrequencyAccepted, kHighFrequencyRange) && Contains(kFrequencyAccepted, kLowFrequencyRange));

    // The shelf weight b and feedback c: H(z) = 1 + b (1 +- z^-1) / (1 + c z^-1), made of the weight
    // 10^(gain / 20) - 1 of the section and its corner coefficient (see CCutFilter::Section).
    struct Section {
        float b;
        float c;
        float weight;
        float corner;
    };
    // The design for a corner frequency and a gain in dB (arguments within range).
    static Section Design(Kind kind, float frequency, float gain, float rate);
    // The section of a weight and a corner coefficient.
    static Section FromWeight(Kind kind, float weight, float corner);

    long Setup(long inputs, long outputs);
    // Frequency in Hz, gain in dB, glide 0 (none) or on (20 ms): 0 or the code of the last argument clamped.
    long Coefficients(float frequency, float gain, long glide, float rate);
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    long FrequencyResponse(const float* in, float* out, const float* table, long points);

    Kind GetKind() const { return m_kind; }
    Section CurrentSection() const { return FromWeight(m_kind, m_current.c[0], m_current.c[4]); }
    long GlideRemaining() const { return m_current.count; }

protected:
    explicit CFirstOrderShelf(Kind kind)
        : m_kind(kind)
    {
    }

    void LandGlide() override { LandOnTarget(m_current, m_target); }

private:
    template <Kind K> void Run(float* in, long inStride, float* out, long outStride, long frames, float& state);

    Kind m_kind;
    CoefficientSet m_current;
    CoefficientSet m_target;
    CoefficientSet m_step;
    CoefficientSet m_blockStart;
    // What the glide heads for, so that it ends on the target without a step.
    CoefficientSet m_aim;
    std::int32_t m_lLastGlide = 0;
    float m_fLastFrequency = 0.0f;
    float m_fLastGain = 0.0f;
    float m_fLastRate = 0.0f;
    float m_fGraphB = 0.0f;
    float m_fGraphC = 0.0f;
};
