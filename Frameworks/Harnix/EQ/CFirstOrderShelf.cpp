/*
 * Turns a corner frequency and a gain into a weight and a corner coefficient, and filters audio
 * with them. Coefficients stores a design at once or as a glide that Run advances sample by
 * sample, while FrequencyResponse uses the settled design. Setup has to succeed first, because
 * Core writes no output for a channel without state. The channels share the glide values; only the
 * filter state is kept per channel.
 */
#include "Harnix/EQ/CFirstOrderShelf.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/EQ/CCutFilter.h"

#include <algorithm>

namespace {
using harnix::kGuard;
} // namespace

CFirstOrderShelf::Section CFirstOrderShelf::Design(Kind kind, float f, float g, float fs)
{
    // The weight is the linear gain minus 1: +6 dB gives about 0.995, 0 dB gives 0 and -6 dB about
    // -0.499.
    const float G = static_cast<float>(std::pow(10.0, static_cast<double>(g / 20.0f)) - 1.0);
    double corner = f;
    // A cut moves the corner so that the shelf's edge stays where the boost's would be.
    if (g < 0.0f) {
        // At 48 kHz, a 1000 Hz corner cut by 6 dB moves to about 1984 Hz on a low shelf and 501 Hz
        // on a high one.
        if (kind == Kind::Low)
            corner = (fs / kPi) * std::atan(kPi * f / (static_cast<double>(fs) * (G + 1.0f)));
        else
            corner = f * (G + 1.0f);
    }
    corner = std::min(corner, static_cast<double>(kHighestDesignRatio * fs));
    const CCutFilter::Section section = CCutFilter::FirstOrder(
        kind == Kind::Low ? CCutFilter::Kind::LowPass : CCutFilter::Kind::HighPass, corner, fs);
    return FromWeight(kind, G, section.corner);
}

CFirstOrderShelf::Section CFirstOrderShelf::FromWeight(Kind kind, float weight, float corner)
{
    const CCutFilter::Section section
        = CCutFilter::FromCorner(kind == Kind::Low ? CCutFilter::Kind::LowPass : CCutFilter::Kind::HighPass, corner);
    return { weight * section.a, section.c, weight, corner };
}

long CFirstOrderShelf::Setup(long inputs, long outputs)
{
    const long status = SetUpStates(inputs, outputs, sizeof(float));
    if (status != 0)
        return status;
    // Weight 0 with no glide running makes Core copy its input.
    m_current = m_target = m_step = m_blockStart = CoefficientSet {};
    return 0;
}

long CFirstOrderShelf::Coefficients(float f, float g, long glide, float fs)
{
    // Arguments are compared as given, before clamping, so repeating an out-of-range call returns
    // 0 instead of its code. NaN equals nothing, so it is designed again each time.
    if (IsDesigned() && f == m_fLastFrequency && g == m_fLastGain && glide == m_lLastGlide && fs == m_fLastRate)
        return 0;
    m_fLastFrequency = f;
    m_fLastGain = g;
    m_lLastGlide = static_cast<std::int32_t>(glide);
    m_fLastRate = fs;
    // The first design has nothing to glide from.
    const bool gliding = glide != 0 && !AtTimelineStart() && IsDesigned();

    long status = 0;
    // The last clamp wins, so the order decides the code: with gain and frequency both out of
    // range, a low shelf gets 1003 and a high shelf 1001, unless a check below replaces it.
    if (m_kind == Kind::Low) {
        g = Limit(g, kGainAccepted, 0.0f, kClampedGain, status);
        f = Limit(f, kFrequencyAccepted, 1000.0f, kClampedFrequency, status);
    } else {
        f = Limit(f, kFrequencyAccepted, 1000.0f, kClampedFrequency, status);
        g = Limit(g, kGainAccepted, 0.0f, kClampedGain, status);
    }
    fs = Limit(fs, kMinRate, kMaxRate, harnix::kDefaultRate, kClampedRate, status);
    if (f > kHighestDesignRatio * fs) {
        f = kHighestDesignRatio * fs;
        status = kClampedFrequency;
    }
    const Section section = Design(m_kind, f, g, fs);
    m_fGraphB = section.b;
    m_fGraphC = section.c;
    NewDesign();

    // The weight and the corner glide apart: every shelf on the way is one, and the corner, cut off at its
    // target, stays within (0, 1), where the section is stable.
    if (!gliding) {
        m_current = CoefficientSet {};
        m_current.c[0] = section.weight;
        m_current.c[4] = section.corner;
    } else {
        m_target.c[0] = section.weight;
        m_target.c[4] = section.corner;
        // Slot 0 holds the one-pole rate for both weight and corner, not an increment.
        m_step.c[0] = GlideRate(kGlideSeconds, fs);
        m_current.count = GlideLength(kGlideSeconds, fs);
        m_aim.c[0] = GlideAim(m_current.c[0], section.weight, m_step.c[0], m_current.count);
        m_aim.c[4] = GlideAim(m_current.c[4], section.corner, m_step.c[0], m_current.count);
    }
    m_lTailLength = static_cast<std::int32_t>(fs / 10.0f);
    return status;
}

template <CFirstOrderShelf::Kind K>
void CFirstOrderShelf::Run(float* in, long inStride, float* out, long outStride, long frames, float& state)
{
    float b = m_current.c[0];
    float p = m_current.c[4];
    float s = state;
    long i = 0;
    auto sample = [&](long at) {
        const float x = in[at * inStride] + kGuard;
        const float low = harnix::OnePoleLowPass(x, p, s);
        // Where low equals x, a low shelf of weight 0.995 gives 1.995 x and a high shelf gives x;
        // where low is 0, the two swap.
        out[at * outStride] = x + b * (K == Kind::Low ? low : x - low);
    };
    if (m_current.count > 0 && frames > 0) {
        const float k = m_step.c[0];
        const float bt = m_aim.c[0];
        const float pt = m_aim.c[4];
        const long gliding = std::min<long>(m_current.count, frames);
        // Each sample covers the fraction k of the distance left: with k 0.25, b heading from 0 to
        // 1 takes 0.25, then 0.4375.
        for (; i < gliding; ++i) {
            p = p + k * (pt - p);
            b = b + k * (bt - b);
            sample(i);
        }
        m_current.count -= static_cast<std::int32_t>(gliding);
        if (m_current.count <= 0) {
            m_current.count = 0;
            b = m_target.c[0];
            p = m_target.c[4];
        }
    }
    for (; i < frames; ++i)
        sample(i);
    state = s;
    m_current.c[0] = b;
    m_current.c[4] = p;
}

void CFirstOrderShelf::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    // Flat (no shelf weight): an exact copy.
    if (!StartFiltering(in, inStride, out, outStride, frames, channel, m_current, m_blockStart, 0, 0.0f))
        return;
    float* state = States<float>(channel);
    if (m_kind == Kind::Low)
        Run<Kind::Low>(in, inStride, out, outStride, frames, *state);
    else
        Run<Kind::High>(in, inStride, out, outStride, frames, *state);
}

long CFirstOrderShelf::FrequencyResponse(const float* in, float* out, const float* table, long points)
{
    const float b = m_fGraphB;
    const float c = m_fGraphC;
    const float sign = m_kind == Kind::Low ? 1.0f : -1.0f;
    return Respond(in, out, points, [&](long i) {
        // The table holds the sines of the points, then their cosines. The numerator is that of H
        // times z, (1 + b) z + c + b, with - b for the high shelf.
        const float sinW = table[i];
        const float cosW = table[points + i];
        const float real = (1.0f + b) * cosW + (c + sign * b);
        const float imaginary = (1.0f + b) * sinW;
        const float pole = c + cosW;
        const float squared = (real * real + imaginary * imaginary) / (pole * pole + sinW * sinW);
        return static_cast<float>(std::sqrt(static_cast<double>(squared)));
    });
}
