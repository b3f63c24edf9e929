#pragma once
// The second-order shelves with an adjustable shelf slope, in double precision:
// the shelf-slope forms of the well-known cookbook biquads, CLoShelf2 raising or
// lowering below the corner, CHiShelf2 above it. A new design glides in
// linearly over 500 samples when the caller asks for it; at 0 dB the kernel copies.
// The shelf runs in the trapezoidal state-variable form (TwoPoleFilter), whose
// tuning glides, so a new design never meets a state kept in another's scale,
// and a glide that narrows its bands keeps only what the narrower ones hold.
#include "Harnix/DSP/TwoPoleFilter.h"
#include "Harnix/EQ/CFilterKernel.h"
#include "Harnix/EQ/CoefficientSet.h"

class CSecondOrderShelf : public CFilterKernel {
public:
    enum class Kind { Low, High };
    enum : long { kClampedGainOrSlope = 1001, kClampedFrequency = 1003, kClampedRate = 1005 };
    static constexpr std::int32_t kGlideSamples = 500;
    // Only Brosk EQ's bands 2 and 4 offer these shelves, with its ±18 dB gains.
    static constexpr ParameterRange kGainAccepted = kGainRange;
    static constexpr ParameterRange kFrequencyAccepted = kFrequencyRange;
    // The shelf slope S, which those bands take from their Q-Factor (kQRange): beyond 2.5
    // the shelf overshoots into a peak, so a larger Q gives the steepest shelf.
    static constexpr ParameterRange kSlopeAccepted { 0.1f, 2.5f };
    // Where the cookbook's square root would go below zero (deep cuts with steep slopes) the
    // section's Q is held at this.
    static constexpr double kHighestQ = 10.0;

    // b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2.
    struct Biquad {
        double b0, b1, b2, a1, a2;
    };
    static Biquad Design(Kind kind, float frequency, float gain, float slope, float rate);
    // The same shelf as the section runs it, and the biquad of a tuning.
    static TwoPoleFilter::Design Tune(Kind kind, float frequency, float gain, float slope, float rate);
    static Biquad FromTuning(const TwoPoleFilter::Design& tuning);

    long Setup(long inputs, long outputs);
    // Frequency in Hz, gain in dB, shelf slope S, glide 0 (none) or on (500 samples).
    long Coefficients(float frequency, float gain, float slope, long glide, float rate);
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    long FrequencyResponse(const float* in, float* out, const float* table, long points);

    Kind GetKind() const { return m_kind; }
    Biquad CurrentSection() const { return FromTuning(FromSet(m_current)); }
    long GlideRemaining() const { return m_current.count; }

protected:
    explicit CSecondOrderShelf(Kind kind)
        : m_kind(kind)
    {
    }

    void LandGlide() override { LandOnTarget(m_current, m_target); }

private:
    // The record keeps the tuning g, k, m0, m1, m2 in this order.
    static TwoPoleFilter::Design FromSet(const DoubleCoefficientSet& set)
    {
        return { set.c[0], set.c[1], set.c[2], set.c[3], set.c[4] };
    }

    Kind m_kind;
    DoubleCoefficientSet m_current;
    DoubleCoefficientSet m_target;
    DoubleCoefficientSet m_step;
    DoubleCoefficientSet m_blockStart;
    std::int32_t m_lLastGlide = 0;
    float m_fLastFrequency = 0.0f;
    float m_fLastGain = 0.0f;
    float m_fLastSlope = 0.0f;
    float m_fLastRate = 0.0f;
    Biquad m_graph {};
};
