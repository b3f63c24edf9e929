#include "Harnix/Special/CExciter.h"

#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {
using harnix::kGuard;
constexpr int kOversampling = 8;
} // namespace

long CExciter::Setup(long inputs, long outputs)
{
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    try {
        m_state = std::make_unique<float[]>(static_cast<std::size_t>(kStateSize * inputs));
    } catch (const std::bad_alloc&) {
        throw GSysMemoryException();
    }
    m_lNumInputs = m_lNumOutputs = static_cast<std::int32_t>(inputs);
    m_fSplitNow = m_fSplitA;
    m_lSplitGlide = 0;
    m_bAtRest = true;
    return 0;
}

void CExciter::SplitCoefficients(float frequency, float rate, float& a, float& c)
{
    a = harnix::CornerCoefficient(frequency, rate);
    c = 2.0f * a - 1.0f;
}

float CExciter::Response(float a, float c, float s, float cw)
{
    const float magnitude
        = std::sqrt(((a * cw + a) * (a * cw + a) + (a * s) * (a * s)) / ((c + cw) * (c + cw) + s * s));
    const float level = 1.0f - magnitude;
    // At 0 Hz (and where rounding takes the low-pass to 1) the logarithm has no finite value.
    if (!(level > 0.0f))
        return kResponseFloor;
    return std::fmax(20.0f * std::log10(level), kResponseFloor);
}

long CExciter::Coefficients(float frequency, float color, float harmonics, float input, float rate)
{
    bool clamped = false;
    frequency = harnix::ClampArgument(frequency, kFrequency, clamped);
    color = harnix::ClampArgument(color, 0.0f, 1.0f, clamped);
    harmonics = harnix::ClampArgument(harmonics, kHarmonics, clamped);
    input = harnix::ClampArgument(input, 0.0f, 1.0f, clamped);
    rate = harnix::ClampArgument(rate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    m_fDry = input > 0.0f ? 1.0f : 0.0f;
    m_fColor = -color;
    const float previousSplit = m_fSplitA;
    SplitCoefficients(frequency, rate, m_fSplitA, m_fSplitC);
    // A split that falls while the filters run glides down from where it stands: above a quarter of the rate their
    // states swing at up to a / (1 - a) times the signal, which a lower split would hand on as it stands. One that
    // rises applies at once, as it does to filters at rest (nothing has run since set-up or a reset): it weighs
    // the states less, and a glide up would pass lower splits, whose band is louder, at the new harmonics.
    if (m_bAtRest || m_fSplitA >= m_fSplitNow) {
        m_fSplitNow = m_fSplitA;
        m_lSplitGlide = 0;
    } else if (m_fSplitA != previousSplit) {
        m_fSplitStep = harnix::GlideRate(kSplitGlideSeconds, rate);
        m_lSplitGlide = harnix::GlideLength(kSplitGlideSeconds, rate);
        m_fSplitAim = harnix::GlideAim(m_fSplitNow, m_fSplitA, m_fSplitStep, m_lSplitGlide);
    }
    // The two low-passes around the shaper: 1/(0.4142 s^2 + 1.2872 s + 1) at 10 kHz of the eightfold rate.
    const auto w = static_cast<float>(31415.9265359 / (8.0 * static_cast<double>(rate)));
    const float k = std::cos(w) / std::sin(w);
    const float b1 = 1.2872f * k;
    const float b2 = 0.4142f * k * k;
    const float norm = 1.0f / (1.0f + b1 + b2);
    m_fLowPass = norm;
    m_fA2 = (1.0f - b1 + b2) * norm;
    m_fA1 = 2.0f * (1.0f - b2) * norm;
    m_fHarmonics = norm * (harmonics * 0.01f * 4.0f);
    return clamped ? long { kClamped } : 0L;
}

long CExciter::Reset()
{
    if (m_state)
        for (long i = 0; i < kStateSize * m_lNumInputs; ++i)
            m_state[static_cast<std::size_t>(i)] = 0.0f;
    // Cleared filters hold nothing a new split could misread: the split stands on its design, and the next
    // applies at once.
    m_fSplitNow = m_fSplitA;
    m_lSplitGlide = 0;
    m_bAtRest = true;
    return 0;
}

long CExciter::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_state)
        return 0;
    Independent_Channel_Processing(in, out);
    // Every channel ran the block's glide from the same start; it moves on once, as each of them did.
    const long frames = in[0].frames;
    if (frames > 0)
        m_bAtRest = false;
    if (m_lSplitGlide > 0 && frames > 0) {
        const long gliding = std::min<long>(m_lSplitGlide, frames);
        for (long i = 0; i < gliding; ++i)
            m_fSplitNow = NextSplit(m_fSplitNow);
        m_lSplitGlide -= static_cast<std::int32_t>(gliding);
        if (m_lSplitGlide == 0)
            m_fSplitNow = m_fSplitA;
    }
    return frames;
}

void CExciter::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (!m_state || channel < 0 || channel >= m_lNumInputs)
        return;
    float* state = &m_state[static_cast<std::size_t>(kStateSize * channel)];
    float z0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3], s4 = state[4], previous = state[5], z6 = state[6];
    const float dry = m_fDry, g1 = m_fLowPass, g2 = m_fHarmonics, a1 = m_fA1, a2 = m_fA2;
    const bool firstColor = m_fColor == 0.0f;
    // The split glides over the first samples (see OnProcess), then stands on its design.
    const long gliding = std::min<long>(m_lSplitGlide, frames);
    float a = m_fSplitNow;
    for (long i = 0; i < frames; ++i) {
        if (i < gliding)
            a = NextSplit(a);
        else if (i == gliding)
            a = m_fSplitA;
        // A sample no signal holds would stay in the filters for good.
        const float x = *in + kGuard;
        float band = x - (harnix::OnePoleLowPass(x, a, z0) + kGuard);
        band = band > 1.0f ? 1.0f : (band < -1.0f ? -1.0f : band);
        const float step = (band - previous) * (1.0f / kOversampling);
        previous = band;
        float p = band;
        float y2 = 0.0f;
        for (int j = 0; j < kOversampling; ++j) {
            const float w1 = g1 * p + kGuard - a1 * s1 - a2 * s2;
            const float y1 = w1 + 2.0f * s1 + s2;
            s2 = s1;
            s1 = w1;
            p += step;
            float h;
            if (firstColor) {
                h = (y1 + 1.0f) * (y1 + 1.0f) - 1.0f;
                h = h > 1.0f ? 1.0f : h;
            } else {
                h = harnix::SoftSaturate(y1);
            }
            const float w2 = g2 * h + kGuard - a1 * s3 - a2 * s4;
            y2 = w2 + 2.0f * s3 + s4;
            s4 = s3;
            s3 = w2;
        }
        const float harm = y2 - (harnix::OnePoleLowPass(y2, a, z6) + kGuard);
        *out = x * dry + harm;
        in += inStride;
        out += outStride;
    }
    state[0] = z0;
    state[1] = s1;
    state[2] = s2;
    state[3] = s3;
    state[4] = s4;
    state[5] = previous;
    state[6] = z6;
}
