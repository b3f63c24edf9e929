/*
 * Runs a shelf as a two-pole section whose input, band and low outputs are mixed by three weights.
 * Coefficients clamps the arguments, lets Tune make the section and passes it on twice: to
 * FromTuning for the biquad that FrequencyResponse evaluates, and to the glide that Core runs.
 * Each channel keeps two doubles of state, which Setup has to provide before Core writes any
 * output.
 */
#include "Harnix/EQ/CSecondOrderShelf.h"

#include "Harnix/DSP/KernelMath.h"

#include <algorithm>

namespace {
using harnix::kGuard;
using harnix::kTwoPi;
} // namespace

CSecondOrderShelf::Biquad CSecondOrderShelf::Design(Kind kind, float f, float g, float S, float fs)
{
    return FromTuning(Tune(kind, f, g, S, fs));
}

TwoPoleFilter::Design CSecondOrderShelf::Tune(Kind kind, float f, float g, float S, float fs)
{
    // A is the square root of the shelf's linear gain, so A * A is the full gain: +12 dB gives A
    // about 1.995 and A * A about 3.981.
    const double A = std::pow(10.0, static_cast<double>(g) / 40.0);
    // The radicand is A / Q^2 of the equivalent section: it would turn negative (and the
    // coefficients into NaN) for steep slopes on deep cuts.
    const double radicand = std::max((A * A + 1.0) / S - (A - 1.0) * (A - 1.0), A / (kHighestQ * kHighestQ));
    // k is 1 / Q: 0 dB with slope 1 gives a radicand of 2, k about 1.414 and Q about 0.707. The
    // floor above keeps k at 1 / kHighestQ or more.
    const double k = std::sqrt(radicand / A);
    const double t = std::tan(kTwoPi * f / (2.0 * fs));
    // The cookbook's shelves as a section tuned a square root of A below (low) or above (high) the corner:
    // 0 dB gives exactly the input.
    if (kind == Kind::Low)
        return { t / std::sqrt(A), k, 1.0, k * (A - 1.0), A * A - 1.0 };
    // At 0 Hz the low-pass is 1 and the band-pass 0, so the mix is A * A + (1 - A * A) = 1; at the
    // Nyquist frequency both are 0 and A * A remains.
    return { t * std::sqrt(A), k, A * A, k * (1.0 - A) * A, 1.0 - A * A };
}

CSecondOrderShelf::Biquad CSecondOrderShelf::FromTuning(const TwoPoleFilter::Design& d)
{
    // The section's band-pass is g (1 - z^-2) and its low-pass g^2 (1 + z^-1)^2 over the recursion's
    // (1 + g k + g^2) + 2 (g^2 - 1) z^-1 + (1 - g k + g^2) z^-2.
    const double g2 = d.g * d.g;
    const double D = 1.0 + d.g * d.k + g2;
    const double a1 = 2.0 * (g2 - 1.0) / D;
    const double a2 = (1.0 - d.g * d.k + g2) / D;
    // With weights 1, 0, 0 the numerator becomes 1, a1, a2, the same as the denominator: the
    // pass-through of 0 dB.
    return { d.m0 + (d.m1 * d.g + d.m2 * g2) / D, d.m0 * a1 + 2.0 * d.m2 * g2 / D,
        d.m0 * a2 + (d.m2 * g2 - d.m1 * d.g) / D, a1, a2 };
}

long CSecondOrderShelf::Setup(long inputs, long outputs)
{
    const long status = SetUpStates(inputs, outputs, 2 * sizeof(double));
    if (status != 0)
        return status;
    m_current = m_target = m_step = m_blockStart = DoubleCoefficientSet {};
    return 0;
}

long CSecondOrderShelf::Coefficients(float f, float g, float S, long glide, float fs)
{
    if (IsDesigned() && f == m_fLastFrequency && g == m_fLastGain && S == m_fLastSlope && glide == m_lLastGlide
        && fs == m_fLastRate)
        return 0;
    m_fLastFrequency = f;
    m_fLastGain = g;
    m_fLastSlope = S;
    m_lLastGlide = static_cast<std::int32_t>(glide);
    m_fLastRate = fs;
    // The first design has nothing to glide from.
    const bool gliding = glide != 0 && !AtTimelineStart() && IsDesigned();

    long status = 0;
    f = Limit(f, kFrequencyAccepted, 1000.0f, kClampedFrequency, status);
    g = Limit(g, kGainAccepted, 0.0f, kClampedGainOrSlope, status);
    S = Limit(S, kSlopeAccepted, 1.0f, kClampedGainOrSlope, status);
    fs = Limit(fs, kMinRate, kMaxRate, harnix::kDefaultRate, kClampedRate, status);
    if (f > kHighestDesignRatio * fs) {
        f = kHighestDesignRatio * fs;
        status = kClampedFrequency;
    }
    const TwoPoleFilter::Design tuning = Tune(m_kind, f, g, S, fs);
    m_graph = FromTuning(tuning);
    NewDesign();

    // Has to run before GlideTo, which is handed m_current: slot 1 still holds the damping in use,
    // which sets with the new one how much of the low state is kept.
    if (HasStates())
        for (long channel = 0; channel < m_lNumInputs; ++channel)
            States<double>(channel)[1] *= TwoPoleFilter::LowKept(m_current.c[1], tuning.k);
    // Core relies on this slot order: 0 (tuning) and 1 (damping) decide narrowing, and 4 is the
    // low-pass weight its copy test reads.
    const double design[5] = { tuning.g, tuning.k, tuning.m0, tuning.m1, tuning.m2 };
    GlideTo(design, gliding, kGlideSamples, m_current, m_target, m_step);
    m_lTailLength = static_cast<std::int32_t>(fs / 10.0f);
    return status;
}

void CSecondOrderShelf::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    // 0 dB tunes no low-pass weight (nor any other but the input's 1): an exact copy.
    if (!StartFiltering(in, inStride, out, outStride, frames, channel, m_current, m_blockStart, 4, 0.0))
        return;
    auto* state = States<double>(channel);
    double band = state[0];
    double low = state[1];
    double tuning[5];
    std::copy(m_current.c, m_current.c + 5, tuning);
    const auto prepare = [&] {
        return TwoPoleFilter::Prepare(TwoPoleFilter::Design { tuning[0], tuning[1], tuning[2], tuning[3], tuning[4] });
    };
    const auto sample = [&](long at, const TwoPoleFilter::Coefficients& c) {
        out[at * outStride] = static_cast<float>(TwoPoleFilter::Step<double>(in[at * inStride] + kGuard, c, band, low));
    };
    long i = 0;
    if (m_current.count > 0 && frames > 0) {
        const long gliding = std::min<long>(m_current.count, frames);
        // A glide that lowers the tuning or the damping narrows the bands as it goes.
        const bool narrowing = m_step.c[0] < 0.0 || m_step.c[1] < 0.0;
        for (; i < gliding; ++i) {
            // The values before the step are kept because Narrow needs both ends of the move; the
            // states are fitted before this sample is filtered.
            const double g = tuning[0], k = tuning[1];
            for (int n = 0; n < 5; ++n)
                tuning[n] += m_step.c[n];
            if (narrowing)
                TwoPoleFilter::Narrow(g, k, tuning[0], tuning[1], band, low);
            sample(i, prepare());
        }
        m_current.count -= static_cast<std::int32_t>(gliding);
        // Adding steps can leave a rounding error, so the end of the glide takes the stored target
        // itself.
        if (m_current.count <= 0) {
            m_current.count = 0;
            std::copy(m_target.c, m_target.c + 5, tuning);
        }
    }
    const TwoPoleFilter::Coefficients settled = prepare();
    for (; i < frames; ++i)
        sample(i, settled);
    std::copy(tuning, tuning + 5, m_current.c);
    state[0] = band;
    state[1] = low;
}

long CSecondOrderShelf::FrequencyResponse(const float* in, float* out, const float* table, long points)
{
    const auto b0 = static_cast<float>(m_graph.b0), b1 = static_cast<float>(m_graph.b1),
               b2 = static_cast<float>(m_graph.b2), a1 = static_cast<float>(m_graph.a1),
               a2 = static_cast<float>(m_graph.a2);
    return Respond(in, out, points, [&](long i) {
        // The table is four runs of length points: sin w, cos w, sin 2w, cos 2w. With 100 points,
        // cos2W of point 5 is table[305].
        const float sinW = table[i], cosW = table[points + i], sin2W = table[2 * points + i],
                    cos2W = table[3 * points + i];
        // Both polynomials are taken times z^2, so b2 and a2 have no sine part.
        const float numRe = b0 * cos2W + b1 * cosW + b2, numIm = b0 * sin2W + b1 * sinW;
        const float denRe = cos2W + a1 * cosW + a2, denIm = sin2W + a1 * sinW;
        const float squared = (numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm);
        return static_cast<float>(std::sqrt(static_cast<double>(squared)));
    });
}
