#include "Harnix/EQ/CCutFilter.h"

#include "Harnix/DSP/KernelMath.h"

#include <algorithm>

namespace {

// Per-order correction of the section frequency; the two kinds differ only at 12 stages.
constexpr float kHighPassFactor[13]
    = { 1.0f, 1.0f, 1.55f, 1.95f, 2.3f, 2.55f, 2.83f, 3.05f, 3.26f, 3.47f, 3.65f, 3.82f, 4.1f };
constexpr float kLowPassFactor[13]
    = { 1.0f, 1.0f, 1.55f, 1.95f, 2.3f, 2.55f, 2.83f, 3.05f, 3.26f, 3.47f, 3.65f, 3.82f, 4.0f };

using harnix::kGuard;

} // namespace

float CCutFilter::SectionFrequency(Kind kind, float f, long stages, float fs)
{
    const long n = std::clamp(stages, 1l, kMaxStages);
    const float half = fs / 2.0f;
    if (kind == Kind::HighPass) {
        const float k = kHighPassFactor[n];
        return f / (1.0f + (k - 1.0f) * (half - f) / half);
    }
    const float k = kLowPassFactor[n];
    if (f < 1000.0f)
        return f * k;
    const float ratio = (f - half) / (1000.0f - half);
    return f * (1.0f + (k - 1.0f) * ratio * ratio);
}

CCutFilter::Section CCutFilter::Design(Kind kind, float frequency, long stages, float rate)
{
    return FirstOrder(
        kind, std::min(SectionFrequency(kind, frequency, stages, rate), kHighestDesignRatio * rate), rate);
}

CCutFilter::Section CCutFilter::FirstOrder(Kind kind, double frequency, float rate)
{
    const float t = Cotangent(frequency * kPi / static_cast<double>(rate));
    if (kind == Kind::HighPass) {
        const float a = t / (t + 1.0f);
        return { a, 1.0f - 2.0f * a };
    }
    const float a = 1.0f / (t + 1.0f);
    return { a, 2.0f * a - 1.0f };
}

long CCutFilter::Setup(long inputs, long outputs)
{
    const long status = SetUpStates(inputs, outputs, kMaxStages * sizeof(float));
    if (status != 0)
        return status;
    // Silent until the first design.
    m_current = m_target = m_step = m_blockStart = CoefficientSet {};
    return 0;
}

long CCutFilter::Coefficients(float f, float slope, float glide, float fs)
{
    // A repeated design changes nothing, not even a running glide; a new rate is a new design.
    if (IsDesigned() && f == m_fLastFrequency && slope == m_fLastSlope && glide == m_fLastGlide && fs == m_fLastRate)
        return 0;
    m_fLastFrequency = f;
    m_fLastSlope = slope;
    m_fLastGlide = glide;
    m_fLastRate = fs;

    long status = 0;
    f = Limit(f, kFrequencyAccepted, m_kind == Kind::HighPass ? 20.0f : 20000.0f, kClampedFrequency, status);
    slope = Limit(slope, kSlopeAccepted, 1.0f, kClampedSlope, status);
    glide = Limit(glide, kGlideAccepted, 10.0f, kClampedTime, status);
    fs = Limit(fs, kMinRate, kMaxRate, harnix::kDefaultRate, kClampedTime, status);
    m_lStages = static_cast<std::int32_t>(slope);
    // At rates below 40 kHz the highest frequencies lie beyond the Nyquist frequency.
    if (f > kHighestDesignRatio * fs) {
        f = kHighestDesignRatio * fs;
        status = kClampedFrequency;
    }
    const Section section = Design(m_kind, f, m_lStages, fs);

    const float seconds = glide / 1000.0f;
    m_fGraphA = section.a;
    m_fGraphC = section.c;
    NewDesign();
    m_lTailLength = static_cast<std::int32_t>(fs / 10.0f);

    if (AtTimelineStart()) {
        m_current = CoefficientSet {};
        m_current.c[0] = section.a;
        m_current.c[4] = section.c;
    } else {
        m_target.c[0] = section.a;
        m_target.c[4] = section.c;
        m_step.c[0] = GlideRate(seconds, fs);
        m_current.count = GlideLength(seconds, fs);
        // The coefficients step once per section, n times a sample.
        const long steps = static_cast<long>(m_current.count) * m_lStages;
        m_aim.c[0] = GlideAim(m_current.c[0], section.a, m_step.c[0], steps);
        m_aim.c[4] = GlideAim(m_current.c[4], section.c, m_step.c[0], steps);
    }
    return status;
}

template <CCutFilter::Kind K>
void CCutFilter::Run(float* in, long inStride, float* out, long outStride, long frames, float* s)
{
    const long n = m_lStages;
    float a = m_current.c[0];
    float c = m_current.c[4];
    long start = 0;
    if (m_current.count > 0 && frames > 0) {
        // A glide steps the coefficients before every section's update, n times a sample.
        const float k = m_step.c[0];
        const float at = m_aim.c[0];
        const float ct = m_aim.c[4];
        const long gliding = std::min<long>(m_current.count, frames);
        for (long i = 0; i < gliding; ++i) {
            float x = in[i * inStride] + kGuard;
            for (long st = n - 1; st >= 0; --st) {
                c = c + k * (ct - c);
                a = a + k * (at - a);
                if constexpr (K == Kind::HighPass) {
                    const float w = a * x - c * s[st] + kGuard;
                    x = w - s[st];
                    s[st] = w;
                } else {
                    const float w = a * x - c * s[st];
                    x = w + s[st];
                    s[st] = w;
                }
            }
            out[i * outStride] = x;
        }
        m_current.count -= static_cast<std::int32_t>(gliding);
        if (m_current.count <= 0) {
            m_current.count = 0;
            a = m_target.c[0];
            c = m_target.c[4];
        }
        start = gliding;
    }
    // Settled: one section at a time over the rest of the block, the same sums in the same order.
    for (long st = n - 1; st >= 0; --st) {
        const bool first = st == n - 1;
        const float* src = first ? in : out;
        const long srcStride = first ? inStride : outStride;
        const float guard = first ? kGuard : 0.0f;
        float state = s[st];
        for (long i = start; i < frames; ++i) {
            const float x = src[i * srcStride] + guard;
            if constexpr (K == Kind::HighPass) {
                const float w = a * x - c * state + kGuard;
                out[i * outStride] = w - state;
                state = w;
            } else {
                const float w = a * x - c * state;
                out[i * outStride] = w + state;
                state = w;
            }
        }
        s[st] = state;
    }
    m_current.c[0] = a;
    m_current.c[4] = c;
}

void CCutFilter::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (GetBypass() == 1) {
        CBasicFX::Core(in, inStride, out, outStride, frames, 0.0f, channel);
        return;
    }
    if (!ValidChannel(channel))
        return;
    // Every channel runs the same glide from the same start.
    StartChannel(channel, m_current, m_blockStart);
    float* states = States<float>(channel);
    if (m_kind == Kind::HighPass)
        Run<Kind::HighPass>(in, inStride, out, outStride, frames, states);
    else
        Run<Kind::LowPass>(in, inStride, out, outStride, frames, states);
}

long CCutFilter::FrequencyResponse(const float* in, float* out, const float* table, long points)
{
    const float a = m_fGraphA;
    const float c = m_fGraphC;
    const float sign = m_kind == Kind::HighPass ? -1.0f : 1.0f;
    const long n = m_lStages;
    return Respond(in, out, points, [&](long i) {
        const float sinW = table[i];
        const float cosW = table[points + i];
        const float zero = 1.0f + sign * cosW;
        const float pole = c + cosW;
        const float squared = a * a * (zero * zero + sinW * sinW) / (pole * pole + sinW * sinW);
        return static_cast<float>(std::pow(std::sqrt(static_cast<double>(squared)), static_cast<double>(n)));
    });
}
