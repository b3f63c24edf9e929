/*
 * Clips the part of the signal above the tone frequency, blends it with the dry input and filters
 * the sum. Coefficients turns the settings into one set of factors, which Core copies at the start
 * of a block, so changes take effect there without a glide. The filter memories stay in each
 * channel's record between blocks; Setup creates those records, and Reset zeroes them but leaves
 * the factors alone.
 */
#include "Harnix/Distortion/CTS9Distortion.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/Distortion/ChannelRecords.h"

#include <algorithm>
#include <cmath>

using harnix::ClampArgument;

long CTS9Distortion::Setup(long inputs, long outputs)
{
    if (const long refused = distortion::CheckChannels(inputs, outputs))
        return refused;
    distortion::AllocateRecords(m_records, outputs, sizeof(ChannelRecord));
    m_lNumInputs = static_cast<std::int32_t>(outputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CTS9Distortion::Reset()
{
    distortion::Clear(m_records);
    return 0;
}

long CTS9Distortion::Coefficients(float clipDrive, float clipTone, float clipSymmetry, float mix, float clipFilter,
    float sumFilter, float toneGain, float toneFrequency, float inputGain, float outputGain, float sampleRate)
{
    constexpr float pi = 3.14159265359f;
    bool clamped = false;
    clipDrive = ClampArgument(clipDrive, kDrive, clamped);
    clipTone = ClampArgument(clipTone, kFrequency, clamped);
    clipSymmetry = ClampArgument(clipSymmetry, kSymmetry, clamped);
    mix = ClampArgument(mix, kMix, clamped);
    clipFilter = ClampArgument(clipFilter, kFrequency, clamped);
    sumFilter = ClampArgument(sumFilter, kFrequency, clamped);
    toneFrequency = ClampArgument(toneFrequency, kFrequency, clamped);
    toneGain = ClampArgument(toneGain, kGain, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);
    // Any gain is applied as given, but none may turn a sample infinite; a gain that is no number is 0 dB.
    for (float* gain : { &inputGain, &outputGain })
        if (std::isnan(*gain)) {
            *gain = 0.0f;
            clamped = true;
        }
    // 200 dB is a factor of 10^10, far inside the range of a float.
    inputGain = ClampArgument(inputGain, -kGainLimit, kGainLimit, clamped);
    outputGain = ClampArgument(outputGain, -kGainLimit, kGainLimit, clamped);

    Coefficient c {};
    c.inputGain = std::pow(10.0f, inputGain * 0.05f);
    // More drive makes this smaller, from 1 at 0 dB to about 0.003 at 50 dB. It sets the curve's
    // slope at zero, 1 / softness, and leaves the clipping limits alone.
    c.softness = std::pow(10.0f, -clipDrive * 0.05f);

    const float sign = clipSymmetry == 0.0f ? 1.0f : std::copysign(1.0f, clipSymmetry);
    const float s = std::sqrt(std::fabs(clipSymmetry * 0.01f));
    // At 100 % beta is 20/21 · 1.05 = 1, so positive becomes 20.1 and negative 0.1; at 0 both are
    // 10.1. The 1.01 below keeps both factors above 0 at either end.
    const float beta = (1.0f - 1.0f / (1.0f + 20.0f * s * s * s)) * sign * 1.05f;
    c.positive = (beta + 1.01f) * 10.0f;
    c.negative = (1.01f - beta) * 10.0f;

    const float go = std::pow(10.0f, outputGain * 0.05f);
    // The smaller factor belongs to the side with the higher limit, so the wet level shrinks with
    // it: its root times 0.315 is about 1 at symmetry 0 and 0.1 at ±100 %.
    c.wet = mix * 0.01f * std::sqrt(std::min(c.positive, c.negative)) * 0.315f * go;
    c.dry = (1.0f - mix * 0.01f) * go;

    c.tone = harnix::CornerCoefficient(static_cast<float>(harnix::BelowNyquist(clipTone, rate)), rate);
    const float oversampled = 8.0f * rate;
    // This filter steps eight times a frame, so its corner is set against the oversampled rate;
    // the sum filter steps once.
    c.clipFilter = 1.0f - std::exp(-2.0f * clipFilter * pi / oversampled);
    c.sumFilter = 1.0f - std::exp(-2.0f * sumFilter * pi / rate);

    // A first-order high shelf whose gain above the corner is 10^(Tone Gain / 20); cuts lower the corner.
    const float g = std::pow(10.0f, toneGain / 20.0f) - 1.0f;
    // Example: −20 dB makes g = −0.9 and moves a 1000 Hz corner to 100 Hz.
    const float corner = g < 0.0f ? toneFrequency * (1.0f + g) : toneFrequency;
    const auto w = static_cast<float>(3.14159265359 * harnix::BelowNyquist(corner, rate) / rate);
    const float t = std::cos(w) / std::sin(w);
    // Core adds a high-passed copy, scaled by g, to the signal itself, so the lowest frequencies
    // keep a gain of 1 and the highest reach 1 + g.
    c.shelfGain = g * t / (t + 1.0f);
    c.shelfFeedback = 1.0f - 2.0f * t / (t + 1.0f);

    // The 10 kHz low-pass of the oversampled clipper.
    const float k = 1.0f / std::tan(31415.9265359f / oversampled);
    const float a0 = 1.0f + 1.2872f * k + 0.4142f * k * k;
    c.b0 = 1.0f / a0;
    c.a2 = (1.0f - 1.2872f * k + 0.4142f * k * k) / a0;
    c.a1 = 2.0f * (1.0f - 0.4142f * k * k) / a0;
    m_c = c;
    return clamped ? long(kClamped) : 0l;
}

long CTS9Distortion::OnProcess(SDXfer* in, SDXfer* out)
{
    return distortion::ProcessChannels(*this, m_records, in, out);
}

void CTS9Distortion::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (channel < 0 || channel >= m_lNumOutputs || !in || !out)
        return;
    ChannelRecord& r = Records()[channel];
    float z = r.z, s1 = r.s1, s2 = r.s2, v = r.v, w1 = r.w1, w2 = r.w2, previous = r.previous;
    const Coefficient c = m_c;
    const float toneFeedback = 2.0f * c.tone - 1.0f;
    for (long i = 0; i < frames; ++i) {
        const float xg = in[i * inStride] * c.inputGain + harnix::kGuard;
        const float q = xg - toneFeedback * z;
        const float lp = c.tone * (q + z) + harnix::kGuard;
        z = q;
        // What the low-pass leaves over; the lows removed here reach the output through the dry
        // share alone.
        const float h = xg - lp;
        const float d = (h - previous) * 0.125f;
        previous = h;
        float accumulator = 0.0f;
        for (int j = 0; j < 8; ++j) {
            const float u = h + static_cast<float>(j) * d;
            const float w = c.b0 * u - c.a1 * w1 - c.a2 * w2;
            const float o = w + 2.0f * w1 + w2;
            w2 = w1;
            w1 = w;
            // Large values approach 1 / positive above zero and −1 / negative below it. Softness
            // is above 0, so o = 0 gives 0 and not a division by zero.
            const float clipped = o > 0.0f ? o / (c.softness + c.positive * o) : o / (c.softness - c.negative * o);
            s1 += c.clipFilter * (clipped - s1);
            // The mean of the eight steps becomes the one value at the plain rate.
            accumulator += s1 * 0.125f;
        }
        const float m = accumulator * c.wet + xg * c.dry;
        s2 += c.sumFilter * (m - s2);
        const float shelved = c.shelfGain * s2 - c.shelfFeedback * v;
        out[i * outStride] = s2 + (shelved - v);
        v = shelved;
    }
    r = { z, s1, s2, v, w1, w2, previous, r.spare };
}
