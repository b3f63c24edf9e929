#include "Harnix/EQ/CParametricEQ.h"

#include "Harnix/DSP/KernelMath.h"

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
    // The bilinear transform widens the band towards the Nyquist frequency: w / tan w undoes it.
    const auto r = static_cast<float>(f / ((fs / kPi) * std::tan(w)));
    const float effectiveQ = Q * r;
    const float K = Cotangent(w);
    const float q = K / effectiveQ;
    const float D = q + 1.0f + K * K;
    const float alpha = q / D;
    const float a1 = 2.0f * (1.0f - K * K) / D;
    const auto a2 = static_cast<float>(1.0 - 2.0 * static_cast<double>(alpha));
    return { G * alpha, a1, a2 };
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
    const bool gliding = glide != 0 && !AtTimelineStart();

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

    const float design[5] = { band.b, 0.0f, 0.0f, band.a1, band.a2 };
    GlideTo(design, gliding, kGlideSamples, m_current, m_target, m_step);
    m_lTailLength = static_cast<std::int32_t>(fs / 10.0f);
    return status;
}

void CParametricEQ::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    // Flat (no band weight): an exact copy.
    if (!StartFiltering(in, inStride, out, outStride, frames, channel, m_current, m_blockStart, 0, 0.0f))
        return;
    float* state = States<float>(channel);
    float w1 = state[0];
    float w2 = state[1];
    long i = 0;
    if (m_current.count > 0 && frames > 0) {
        // Gliding coefficients run in double precision within the block.
        double b = m_current.c[0], a1 = m_current.c[3], a2 = m_current.c[4];
        const long gliding = std::min<long>(m_current.count, frames);
        for (; i < gliding; ++i) {
            const float x = in[i * inStride] + kGuard;
            a1 += m_step.c[3];
            a2 += m_step.c[4];
            const auto w = static_cast<float>(x - a1 * w1 - a2 * w2);
            b += m_step.c[0];
            out[i * outStride] = static_cast<float>(x + b * (w - w2));
            w2 = w1;
            w1 = w;
        }
        m_current.count -= static_cast<std::int32_t>(gliding);
        if (m_current.count <= 0) {
            m_current.count = 0;
            m_current.c[0] = m_target.c[0];
            m_current.c[3] = m_target.c[3];
            m_current.c[4] = m_target.c[4];
        } else {
            m_current.c[0] = static_cast<float>(b);
            m_current.c[3] = static_cast<float>(a1);
            m_current.c[4] = static_cast<float>(a2);
        }
    }
    const float b = m_current.c[0], a1 = m_current.c[3], a2 = m_current.c[4];
    for (; i < frames; ++i) {
        const float x = in[i * inStride] + kGuard;
        const float w = x - a1 * w1 - a2 * w2;
        out[i * outStride] = x + b * (w - w2);
        w2 = w1;
        w1 = w;
    }
    state[0] = w1;
    state[1] = w2;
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
