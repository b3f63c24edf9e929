#include "Harnix/Special/CGrumbel.h"

#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <cmath>
#include <new>

namespace {
using harnix::kGuard;
constexpr float kEnvelopeFloor = 1e-20f;
using harnix::kTwoPi;
} // namespace

long CGrumbel::Setup(long inputs, long outputs)
{
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    try {
        m_state = std::make_unique<State>();
    } catch (const std::bad_alloc&) {
        throw GSysMemoryException();
    }
    m_lNumInputs = m_lNumOutputs = static_cast<std::int32_t>(inputs);
    return 0;
}

long CGrumbel::Reset()
{
    if (m_state)
        *m_state = State {};
    return 0;
}

void CGrumbel::Design(Band& band, float center, float bandwidth, float ratio, float rate)
{
    auto resonator = [rate, bandwidth](float f, float& b0, float& a2, float& a1) {
        const auto b = static_cast<float>(kTwoPi * f * bandwidth / rate);
        const float r = 1.0f - b / 2.0f;
        b0 = (1.0f - r * r) / 2.0f;
        a2 = r * r;
        a1 = static_cast<float>(-(1.0f + r * r) * std::cos(kTwoPi * f / rate));
    };
    band.divider = static_cast<std::int32_t>(ratio);
    resonator(center, band.b0, band.a2, band.a1);
    resonator(center / ratio, band.sb0, band.sa2, band.sa1);
    const auto w = static_cast<float>(kTwoPi * center / (ratio * rate));
    const float c = std::cos(w) / std::sin(w);
    const float d = 1.0f + 1.2872f * c + 0.4142f * c * c;
    band.c0 = 1.0f / d;
    band.c1 = 2.0f * (1.0f - 0.4142f * c * c) / d;
    band.c2 = (1.0f - 1.2872f * c + 0.4142f * c * c) / d;
}

long CGrumbel::Coefficients(float dry, float mix, float ratioHigh, float ratioLow, float centerHigh,
    float bandwidthHigh, float centerLow, float bandwidthLow, float wet, float rate)
{
    bool clamped = false;
    using harnix::ClampArgument;
    dry = ClampArgument(dry, kPercent, clamped);
    mix = ClampArgument(mix, kPercent, clamped);
    ratioHigh = ClampArgument(ratioHigh, kRatio, clamped);
    ratioLow = ClampArgument(ratioLow, kRatio, clamped);
    centerHigh = ClampArgument(centerHigh, kCenter, clamped);
    bandwidthHigh = ClampArgument(bandwidthHigh, kBandwidth, clamped);
    centerLow = ClampArgument(centerLow, kCenter, clamped);
    bandwidthLow = ClampArgument(bandwidthLow, kBandwidth, clamped);
    wet = ClampArgument(wet, kWet, clamped);
    rate = ClampArgument(rate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    m_fDry = dry * 0.01f;
    const float m = mix * 0.01f;
    const float w = wet * 0.01f;
    m_fHighWeight = m * w;
    m_fLowWeight = (1.0f - m) * w;
    Design(m_band[0], centerHigh, bandwidthHigh, ratioHigh, rate);
    Design(m_band[1], centerLow, bandwidthLow, ratioLow, rate);
    m_fRelease = static_cast<float>(1.0 - std::exp(-2300.0 / (160.0 * static_cast<double>(rate))));
    m_lRegionGate = 2147483647;
    return clamped ? long { kClamped } : 0L;
}

long CGrumbel::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_state)
        return 0;
    Stereo_Or_Channel_Processing(in, out);
    return in[0].frames;
}

float CGrumbel::Tone(const Band& c, BandState& s, float x, float release)
{
    const float w = c.b0 * x - c.a1 * s.w1 - c.a2 * s.w2;
    const float p = w - s.w2;
    s.w2 = s.w1;
    s.w1 = w;
    const float magnitude = std::fabs(p);
    s.envelope = magnitude > s.envelope ? magnitude : s.envelope + release * (magnitude - s.envelope);
    // On silence the band settles to exactly 0 and the envelope would decay into denormal numbers.
    if (s.envelope < kEnvelopeFloor)
        s.envelope = 0.0f;
    // The polarity flips only once the band has crossed half its envelope on the other side.
    if (p * s.polarity + 0.5f * s.envelope < 0.0f)
        s.polarity = -s.polarity;
    if (s.polarity * s.previous < 0.0f && ++s.crossings >= c.divider) {
        s.crossings = 0;
        s.square = -s.square;
    }
    s.previous = s.polarity;
    // The guards keep both filters out of denormal numbers once the envelope is 0.
    const float u = c.sb0 * (s.square * s.envelope) + kGuard - c.sa1 * s.u1 - c.sa2 * s.u2;
    const float v = u - s.u2;
    s.u2 = s.u1;
    s.u1 = u;
    const float y = c.c0 * v + kGuard - c.c1 * s.y1 - c.c2 * s.y2;
    const float tone = y + 2.0f * s.y1 + s.y2;
    s.y2 = s.y1;
    s.y1 = y;
    return tone;
}

template <class Frame> void CGrumbel::Run(long frames, Frame frame)
{
    BandState high = m_state->band[0];
    BandState low = m_state->band[1];
    const Band ch = m_band[0];
    const Band cl = m_band[1];
    const float release = m_fRelease, hw = m_fHighWeight, lw = m_fLowWeight;
    for (long i = 0; i < frames; ++i)
        frame(i, [&](float x) { return Tone(ch, high, x, release) * hw + Tone(cl, low, x, release) * lw; });
    m_state->band[0] = high;
    m_state->band[1] = low;
}

void CGrumbel::Core(float* in, long inStride, float* out, long outStride, long frames, float, long)
{
    if (!m_state)
        return;
    const float dry = m_fDry;
    Run(frames, [&](long i, auto sub) {
        // A sample no signal holds would stay in the resonators for good.
        const float x = in[i * inStride] + kGuard;
        out[i * outStride] = x * dry + sub(x);
    });
}

void CGrumbel::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
    long, long frames, float)
{
    if (!m_state)
        return;
    const float dry = m_fDry;
    Run(frames, [&](long i, auto sub) {
        const float xL = inL[i * inLStride] + kGuard;
        const float xR = inR[i * inRStride] + kGuard;
        const float s = sub(xL + xR);
        outL[i * outLStride] = xL * dry + s;
        outR[i * outLStride] = xR * dry + s;
    });
}
