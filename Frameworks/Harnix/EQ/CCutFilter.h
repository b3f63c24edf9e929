#pragma once
// The cut filters of the EQ effects: a cascade of 1 to 12 identical
// first-order bilinear sections, each 6 dB per octave, whose section frequency
// is corrected per order so that the cascade keeps its corner near the set
// frequency. A new design glides in over a settable time. CHighPass and
// CLowPass are its two kinds. Each section runs in the trapezoidal form on one
// coefficient, its corner's: a glide cannot pull a section's gain and feedback
// apart, and a section's state stays at the signal's level whatever the corner.
#include "Harnix/EQ/CFilterKernel.h"
#include "Harnix/EQ/CoefficientSet.h"

class CCutFilter : public CFilterKernel {
public:
    enum class Kind { HighPass, LowPass };
    enum : long { kClampedFrequency = 1003, kClampedSlope = 1004, kClampedTime = 1005 };
    static constexpr long kMaxStages = 12;
    // The Order control of the cut effects, and Brosk EQ's Q-Factor of its cut bands.
    static constexpr ParameterRange kOrderRange { 1.0f, static_cast<float>(kMaxStages) };
    static constexpr ParameterRange kBandOrderRange { 1.0f, 10.0f };
    // The Smoothing control: the glide time in ms (the other cut filters glide 10 ms).
    static constexpr ParameterRange kSmoothingRange { 10.0f, 5000.0f };
    // Shared by every cut control: the union of their ranges.
    static constexpr ParameterRange kFrequencyAccepted = kFrequencyRange;
    static constexpr ParameterRange kSlopeAccepted = Union(kOrderRange, kBandOrderRange);
    static constexpr ParameterRange kGlideAccepted = kSmoothingRange;
    static_assert(Contains(kSlopeAccepted, kOrderRange) && Contains(kSlopeAccepted, kBandOrderRange));

    // One section's gain a and feedback c: a (1 - z^-1) / (1 + c z^-1) for the high-pass,
    // a (1 + z^-1) / (1 + c z^-1) for the low-pass; both follow from the corner coefficient
    // p = 1 / (1 + cot(pi f / rate)), which is what the section runs on.
    struct Section {
        float a;
        float c;
        float corner;
    };
    // The frequency each section is designed at so that n of them keep their corner near
    // frequency (arguments within range).
    static float SectionFrequency(Kind kind, float frequency, long stages, float rate);
    // The section for n stages at a corner frequency (arguments within range).
    static Section Design(Kind kind, float frequency, long stages, float rate);
    // One bilinear first-order section with its corner at frequency.
    static Section FirstOrder(Kind kind, double frequency, float rate);
    // The section of a corner coefficient.
    static Section FromCorner(Kind kind, float corner);

    long Setup(long inputs, long outputs);
    // Frequency in Hz, slope in stages, glide time in ms: 0 or the code of the last argument clamped.
    long Coefficients(float frequency, float slope, float glide, float rate);
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    // out[i] = in[i] x the cascade's magnitude at the table's points (sin w, cos w, ... arrays of points).
    long FrequencyResponse(const float* in, float* out, const float* table, long points);

    Kind GetKind() const { return m_kind; }
    long GetStages() const { return m_lStages; }
    // The section in use now (it moves during a glide) and the one it glides to.
    Section CurrentSection() const { return FromCorner(m_kind, m_current.c[0]); }
    Section TargetSection() const { return FromCorner(m_kind, m_target.c[0]); }
    long GlideRemaining() const { return m_current.count; }
    float GlideStep() const { return m_step.c[0]; }

protected:
    explicit CCutFilter(Kind kind)
        : m_kind(kind)
    {
    }

    void LandGlide() override { LandOnTarget(m_current, m_target); }

private:
    template <Kind K> void Run(float* in, long inStride, float* out, long outStride, long frames, float* states);

    Kind m_kind;
    CoefficientSet m_current;
    CoefficientSet m_target;
    CoefficientSet m_step;
    CoefficientSet m_blockStart;
    // What the glide heads for, so that it ends on the target without a step.
    CoefficientSet m_aim;
    std::int32_t m_lStages = 0;
    float m_fLastFrequency = 0.0f;
    float m_fLastSlope = 0.0f;
    float m_fLastGlide = 0.0f;
    float m_fLastRate = 0.0f;
    float m_fGraphA = 0.0f;
    float m_fGraphC = 0.0f;
    // The sections each channel ran last, so that sections joining the cascade start where its end stands.
    std::int32_t m_lRunStages[2] = { 0, 0 };
};
