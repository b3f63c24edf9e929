#include "Harnix/EQ/CParametricEQ.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/TwoPoleFilter.h"

#include <algorithm>

namespace {
using harnix::kGuard;
} // namespace

CParametricEQ::Band CParametricEQ::Design(float f, float g, float Q, float fs)
{
    const float G = static_cast<float>(std::pow(10.0, static_cast<double>(g / 20.0f)) - 1.0);
    // A cut narrows with its depth, so that boost and cut of one setting mirror each other.
    if (g < 0.0f)
        Q = Q * (G + 1.0f);
    const double w = kPi * f / fs;
    const double t = std::tan(w);
    // The bilinear transform widens the band towards the Nyquist frequency: w / tan w undoes it.
    const auto r = static_cast<float>(f / ((fs / kPi) * t));
    return FromTuning(G, static_cast<float>(t), 1.0f / (Q * r));
}

CParametricEQ::Band CParametricEQ::FromTuning(float weight, float g, float k)
{
    // In double precision: low down the poles sit within 1e-4 of 1, where single precision moves the peak.
    const double gd = g, kd = k;
    const double D = 1.0 + gd * (gd + kd);
    return { static_cast<float>(weight * gd * kd / D), static_cast<float>(2.0 * (gd * gd - 1.0) / D),
        static_cast<float>((1.0 - gd * kd + gd * gd) / D), weight, g, k };
}

long CParametricEQ::Setup(long inputs, long outputs)
{
    const long status = SetUpStates(inputs, outputs, 2 * sizeof(float));
    if (status != 0)
        return status;
    m_current = m_target = m_step = m_blockStart = CoefficientSet {};
    return 0;
}

long CParametricEQ::Coefficients(float f, float g, float Q, float fs, long glide)
{
    // The glide switch alone makes no new design.
    if (IsDesigned() && f == m_fLastFrequency && g == m_fLastGain && Q == m_fLastQ && fs == m_fLastRate)
        return 0;
    m_fLastFrequency = f;
    m_fLastGain = g;
    m_fLastQ = Q;
    m_fLastRate = fs;
    // The first design has nothing to glide from.
    const bool gliding = glide != 0 && !AtTimelineStart() && IsDesigned();

    long status = 0;
    g = Limit(g, kGainAccepted, 0.0f, kClampedGain, status);
    Q = Limit(Q, kQAccepted, 1.0f, kClampedQ, status);
    f = Limit(f, kFrequencyAccepted, 1000.0f, kClampedFrequency, status);
    fs = Limit(fs, kMinRate, kMaxRate, harnix::kDefaultRate, kClampedRate, status);
    if (f > kHighestDesignRatio * fs) {
        f = kHighestDesignRatio * fs;
        status = kClampedFrequency;
    }
    const Band band = Design(f, g, Q, fs);
    m_graph = band;
    NewDesign();

    if (HasStates())
        for (long channel = 0; channel < m_lNumInputs; ++channel)
            States<float>(channel)[1] *= TwoPoleFilter::LowKept(m_current.c[2], band.k);
    const float design[5] = { band.weight, band.g, band.k, 0.0f, 0.0f };
    GlideTo(design, gliding, kGlideSamples, m_current, m_target, m_step);
    m_lTailLength = static_cast<std::int32_t>(fs / 10.0f);
    return status;
}

void CParametricEQ::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    // Flat (no band weight): an exact copy.
    if (!StartFiltering(in, inStride, out, outStride, frames, channel, m_current, m_blockStart, 0, 0.0f))
        return;
    auto* state = States<float>(channel);
    float band = state[0];
    float low = state[1];
    // y = x + weight × the band-pass of peak 1 (k times the section's band output).
    const auto tuned
        = [](float weight, float g, float k) { return TwoPoleFilter::Prepare(g, k, 1.0f, weight * k, 0.0f); };
    long i = 0;
    if (m_current.count > 0 && frames > 0) {
        // Gliding values run in double precision within the block.
        double weight = m_current.c[0], g = m_current.c[1], k = m_current.c[2];
        const long gliding = std::min<long>(m_current.count, frames);
        // A glide that lowers the tuning or the damping narrows the band as it goes.
        const bool narrowing = m_step.c[1] < 0.0f || m_step.c[2] < 0.0f;
        for (; i < gliding; ++i) {
            const double before = g, kBefore = k;
            weight += m_step.c[0];
            g += m_step.c[1];
            k += m_step.c[2];
            if (narrowing)
                TwoPoleFilter::Narrow(before, kBefore, g, k, band, low);
            const TwoPoleFilter::Coefficients c
                = tuned(static_cast<float>(weight), static_cast<float>(g), static_cast<float>(k));
            out[i * outStride] = TwoPoleFilter::Step(in[i * inStride] + kGuard, c, band, low);
        }
        m_current.count -= static_cast<std::int32_t>(gliding);
        if (m_current.count <= 0) {
            m_current.count = 0;
            for (int n = 0; n < 3; ++n)
                m_current.c[n] = m_target.c[n];
        } else {
            m_current.c[0] = static_cast<float>(weight);
            m_current.c[1] = static_cast<float>(g);
            m_current.c[2] = static_cast<float>(k);
        }
    }
    const TwoPoleFilter::Coefficients c = tuned(m_current.c[0], m_current.c[1], m_current.c[2]);
    for (; i < frames; ++i)
        out[i * outStride] = TwoPoleFilter::Step(in[i * inStride] + kGuard, c, band, low);
    state[0] = band;
    state[1] = low;
}

long CParametricEQ::FrequencyResponse(const float* in, float* out, const float* table, long points)
{
    const float b = m_graph.b, a1 = m_graph.a1, a2 = m_graph.a2;
    return Respond(in, out, points, [&](long i) {
        const float sinW = table[i], cosW = table[points + i], sin2W = table[2 * points + i],
                    cos2W = table[3 * points + i];
        const float numRe = (1.0f + b) * cos2W + a1 * cosW + a2 - b, numIm = (1.0f + b) * sin2W + a1 * sinW;
        const float denRe = cos2W + a1 * cosW + a2, denIm = sin2W + a1 * sinW;
        const float squared = (numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm);
        return static_cast<float>(std::sqrt(static_cast<double>(squared)));
    });
}
