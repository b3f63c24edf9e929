/*
 * Adds tones below the input's own by dividing the frequency of two bands. For each band Tone
 * filters the input, follows its level, counts its changes of polarity and flips a square wave
 * after a set number of them; the square, scaled by the level, is then filtered towards its
 * fundamental. Run weights and sums the two bands for both forms of Core. One state serves mono
 * and stereo alike, and Setup must create it before anything is processed.
 */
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
    // A fresh State also restores the starting signs: polarity and square are only ever negated
    // while running, so a zero in them would never leave zero.
    if (m_state)
        *m_state = State {};
    return 0;
}

void CGrumbel::Design(Band& band, float center, float bandwidth, float ratio, float rate)
{
    // Poles at r e^(±iw), r = 1 - pi f bandwidth / rate, zeros at ±1 and (1 - r^2) / 2: the band-pass of peak 1.
    auto resonator = [rate, bandwidth](float f) {
        const double r = 1.0 - kTwoPi * f * bandwidth / rate / 2.0;
        const double a2 = r * r;
        const double b0 = (1.0 - a2) / 2.0;
        // The factor 1 + r^2, together with the zeros at ±1, puts the peak of 1 exactly at f.
        const double a1 = -(1.0 + a2) * std::cos(kTwoPi * f / rate);
        return TwoPoleFilter::Prepare(TwoPoleFilter::FromBiquad(b0, 0.0, -b0, a1, a2));
    };
    band.divider = static_cast<std::int32_t>(ratio);
    band.input = resonator(center);
    // The square wave carries odd harmonics; this resonator sits on the divided tone and passes it
    // above the others.
    band.sub = resonator(center / ratio);
    // 1 / (1 + 1.2872 s + 0.4142 s^2) warped onto twice the sub tone.
    band.lowPass = TwoPoleFilter::Prepare(TwoPoleFilter::LowPass(2.0 * double(center) / ratio, rate, 1.2872, 0.4142));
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
    // Mix shares out the wet level: mix 25 with wet 100 gives 0.25 to the high band and 0.75 to
    // the low one.
    m_fHighWeight = m * w;
    m_fLowWeight = (1.0f - m) * w;
    // The new designs wait in a copy, because LowKept needs the old and the new k together to
    // carry each filter's low state over to the new tuning.
    Band bands[2] = { m_band[0], m_band[1] };
    Design(bands[0], centerHigh, bandwidthHigh, ratioHigh, rate);
    Design(bands[1], centerLow, bandwidthLow, ratioLow, rate);
    for (int b = 0; b < 2; ++b) {
        if (m_state) {
            BandState& s = m_state->band[b];
            s.inputLow *= TwoPoleFilter::LowKept(m_band[b].input.k, bands[b].input.k);
            s.subLow *= TwoPoleFilter::LowKept(m_band[b].sub.k, bands[b].sub.k);
        }
        m_band[b] = bands[b];
    }
    // The envelope falls to a tenth in 160 ms, since 0.16 * rate samples bring the exponent to
    // -2.3. At 48 kHz the step is about 0.0003.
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
    const float p = TwoPoleFilter::Step(x, c.input, s.inputBand, s.inputLow);
    const float magnitude = std::fabs(p);
    // A peak is taken over at once, while a fall follows the release step, so the level holds
    // through the band's zero crossings.
    s.envelope = magnitude > s.envelope ? magnitude : s.envelope + release * (magnitude - s.envelope);
    // On silence the band settles to exactly 0 and the envelope would decay into denormal numbers.
    if (s.envelope < kEnvelopeFloor)
        s.envelope = 0.0f;
    // The polarity flips only once the band has crossed half its envelope on the other side.
    if (p * s.polarity + 0.5f * s.envelope < 0.0f)
        s.polarity = -s.polarity;
    // Polarity changes twice per cycle: with a divider of 2, a 100 Hz band gives 200 changes and
    // 100 flips a second, which is a 50 Hz square. The >= catches a count that a newly lowered
    // divider has already passed.
    if (s.polarity * s.previous < 0.0f && ++s.crossings >= c.divider) {
        s.crossings = 0;
        s.square = -s.square;
    }
    s.previous = s.polarity;
    // The guards keep both filters out of denormal numbers once the envelope is 0.
    const float v = TwoPoleFilter::Step(s.square * s.envelope + kGuard, c.sub, s.subBand, s.subLow);
    return TwoPoleFilter::Step(v + kGuard, c.lowPass, s.lowBand, s.lowLow);
}

template <class Frame> void CGrumbel::Run(long frames, Frame frame)
{
    // The block runs on local copies that are written back at its end. The callback must call its
    // second argument exactly once per sample, as each call moves both bands on.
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
        // The bands receive the sum, so two equal channels drive them twice as hard as one alone.
        // Both inputs are read before either output is written, so a sample may be overwritten in
        // place.
        const float s = sub(xL + xR);
        outL[i * outLStride] = xL * dry + s;
        outR[i * outLStride] = xR * dry + s;
    });
}
