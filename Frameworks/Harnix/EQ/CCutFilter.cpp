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
    return FromCorner(kind, 1.0f / (t + 1.0f));
}

CCutFilter::Section CCutFilter::FromCorner(Kind kind, float corner)
{
    const float c = 2.0f * corner - 1.0f;
    return { kind == Kind::HighPass ? 1.0f - corner : corner, c, corner };
}

long CCutFilter::Setup(long inputs, long outputs)
{
    const long status = SetUpStates(inputs, outputs, kMaxStages * sizeof(float));
    if (status != 0)
        return status;
    // Silent until the first design.
    m_current = m_target = m_step = m_blockStart = CoefficientSet {};
    m_lRunStages[0] = m_lRunStages[1] = 0;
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
        m_current.c[0] = section.corner;
    } else {
        m_target.c[0] = section.corner;
        m_step.c[0] = GlideRate(seconds, fs);
        m_current.count = GlideLength(seconds, fs);
        // The coefficient steps once per section, n times a sample. It glides alone, so every section on the way
        // is a low-pass or high-pass of unity gain; cut off at the target, it never leaves the way from where it
        // stands, within (0, 1), where a section is stable.
        const long steps = static_cast<long>(m_current.count) * m_lStages;
        m_aim.c[0] = GlideAim(m_current.c[0], section.corner, m_step.c[0], steps);
    }
    return status;
}

template <CCutFilter::Kind K>
void CCutFilter::Run(float* in, long inStride, float* out, long outStride, long frames, float* s)
{
    const long n = m_lStages;
    float p = m_current.c[0];
    // One section: its low-pass, or what the low-pass leaves (which holds no constant part to keep its state out
    // of denormal numbers, so the guard goes into each section).
    const auto section = [](float x, float corner, float& state) {
        if constexpr (K == Kind::HighPass) {
            const float u = x + kGuard;
            return u - harnix::OnePoleLowPass(u, corner, state);
        } else {
            return harnix::OnePoleLowPass(x, corner, state);
        }
    };
    long start = 0;
    if (m_current.count > 0 && frames > 0) {
        // A glide steps the coefficient before every section's update, n times a sample.
        const float k = m_step.c[0];
        const float aim = m_aim.c[0];
        const long gliding = std::min<long>(m_current.count, frames);
        for (long i = 0; i < gliding; ++i) {
            float x = in[i * inStride] + kGuard;
            for (long st = 0; st < n; ++st) {
                p = p + k * (aim - p);
                x = section(x, p, s[st]);
            }
            out[i * outStride] = x;
        }
        m_current.count -= static_cast<std::int32_t>(gliding);
        if (m_current.count <= 0) {
            m_current.count = 0;
            p = m_target.c[0];
        }
        start = gliding;
    }
    // Settled: one section at a time over the rest of the block, the same sums in the same order.
    for (long st = 0; st < n; ++st) {
        const bool first = st == 0;
        const float* src = first ? in : out;
        const long srcStride = first ? inStride : outStride;
        const float guard = first ? kGuard : 0.0f;
        float state = s[st];
        for (long i = start; i < frames; ++i)
            out[i * outStride] = section(src[i * srcStride] + guard, p, state);
        s[st] = state;
    }
    m_current.c[0] = p;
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
    // Sections that join the cascade come in at its end where the signal stands: a low-pass from the state of
    // the section that ended it (its output), a high-pass from rest (what reaches it holds no low part).
    std::int32_t& ran = m_lRunStages[channel & 1];
    for (long st = ran; st < m_lStages; ++st)
        states[st] = m_kind == Kind::LowPass && ran > 0 ? states[ran - 1] : 0.0f;
    ran = m_lStages;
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
