#include "Harnix/EQ/CSecondOrderShelf.h"

#include "Harnix/DSP/KernelMath.h"

#include <algorithm>

namespace {
using harnix::kGuard;
using harnix::kTwoPi;
} // namespace

CSecondOrderShelf::Biquad CSecondOrderShelf::Design(Kind kind, float f, float g, float S, float fs)
{
    const double A = std::pow(10.0, static_cast<double>(g) / 40.0);
    const double w0 = kTwoPi * f / fs;
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    // The radicand is A / Q^2 of the equivalent section: it would turn negative (and the
    // coefficients into NaN) for steep slopes on deep cuts.
    const double radicand = std::max((A * A + 1.0) / S - (A - 1.0) * (A - 1.0), A / (kHighestQ * kHighestQ));
    const double beta = sn * std::sqrt(radicand);
    if (kind == Kind::Low) {
        const double a0 = (A + 1.0) + (A - 1.0) * cs + beta;
        return { A * ((A + 1.0) - (A - 1.0) * cs + beta) / a0, 2.0 * A * ((A - 1.0) - (A + 1.0) * cs) / a0,
            A * ((A + 1.0) - (A - 1.0) * cs - beta) / a0, -2.0 * ((A - 1.0) + (A + 1.0) * cs) / a0,
            ((A + 1.0) + (A - 1.0) * cs - beta) / a0 };
    }
    const double a0 = (A + 1.0) - (A - 1.0) * cs + beta;
    return { A * ((A + 1.0) + (A - 1.0) * cs + beta) / a0, -2.0 * A * ((A - 1.0) + (A + 1.0) * cs) / a0,
        A * ((A + 1.0) + (A - 1.0) * cs - beta) / a0, 2.0 * ((A - 1.0) - (A + 1.0) * cs) / a0,
        ((A + 1.0) - (A - 1.0) * cs - beta) / a0 };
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
    const bool gliding = glide != 0 && !AtTimelineStart();

    long status = 0;
    f = Limit(f, kFrequencyAccepted, 1000.0f, kClampedFrequency, status);
    g = Limit(g, kGainAccepted, 0.0f, kClampedGainOrSlope, status);
    S = Limit(S, kSlopeAccepted, 1.0f, kClampedGainOrSlope, status);
    fs = Limit(fs, kMinRate, kMaxRate, harnix::kDefaultRate, kClampedRate, status);
    if (f > kHighestDesignRatio * fs) {
        f = kHighestDesignRatio * fs;
        status = kClampedFrequency;
    }
    const Biquad q = Design(m_kind, f, g, S, fs);
    m_graph = q;
    NewDesign();

    const double design[5] = { q.b2, q.b1, q.b0, q.a1, q.a2 };
    GlideTo(design, gliding, kGlideSamples, m_current, m_target, m_step);
    m_lTailLength = static_cast<std::int32_t>(fs / 10.0f);
    return status;
}

void CSecondOrderShelf::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    // 0 dB designs b0 = 1 exactly: an exact copy.
    if (!StartFiltering(in, inStride, out, outStride, frames, channel, m_current, m_blockStart, 2, 1.0))
        return;
    double* state = States<double>(channel);
    double w1 = state[0];
    double w2 = state[1];
    double b2 = m_current.c[0], b1 = m_current.c[1], b0 = m_current.c[2], a1 = m_current.c[3], a2 = m_current.c[4];
    auto sample = [&](long at) {
        const double x = in[at * inStride] + kGuard;
        const double w = x - a1 * w1 - a2 * w2;
        const double y = b0 * w + b1 * w1 + b2 * w2;
        w2 = w1;
        w1 = w;
        out[at * outStride] = static_cast<float>(y);
    };
    long i = 0;
    if (m_current.count > 0 && frames > 0) {
        const long gliding = std::min<long>(m_current.count, frames);
        for (; i < gliding; ++i) {
            b2 += m_step.c[0];
            b1 += m_step.c[1];
            b0 += m_step.c[2];
            a1 += m_step.c[3];
            a2 += m_step.c[4];
            sample(i);
        }
        m_current.count -= static_cast<std::int32_t>(gliding);
        if (m_current.count <= 0) {
            m_current.count = 0;
            b2 = m_target.c[0];
            b1 = m_target.c[1];
            b0 = m_target.c[2];
            a1 = m_target.c[3];
            a2 = m_target.c[4];
        }
    }
    for (; i < frames; ++i)
        sample(i);
    m_current.c[0] = b2;
    m_current.c[1] = b1;
    m_current.c[2] = b0;
    m_current.c[3] = a1;
    m_current.c[4] = a2;
    state[0] = w1;
    state[1] = w2;
}

long CSecondOrderShelf::FrequencyResponse(const float* in, float* out, const float* table, long points)
{
    const auto b0 = static_cast<float>(m_graph.b0), b1 = static_cast<float>(m_graph.b1),
               b2 = static_cast<float>(m_graph.b2), a1 = static_cast<float>(m_graph.a1),
               a2 = static_cast<float>(m_graph.a2);
    return Respond(in, out, points, [&](long i) {
        const float sinW = table[i], cosW = table[points + i], sin2W = table[2 * points + i],
                    cos2W = table[3 * points + i];
        const float numRe = b0 * cos2W + b1 * cosW + b2, numIm = b0 * sin2W + b1 * sinW;
        const float denRe = cos2W + a1 * cosW + a2, denIm = sin2W + a1 * sinW;
        const float squared = (numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm);
        return static_cast<float>(std::sqrt(static_cast<double>(squared)));
    });
}
