/*
 * Adds an oscillator to a mono signal and can ring-modulate the signal with it. Coefficients turns
 * the settings into a phase step, gains and a rotation, and Core runs one of two oscillators. One
 * moves a phase from -1 to 1 and derives all its waves from it; the other turns the point m_dX,
 * m_dY and ignores the wave levels. Each keeps its own state between blocks, so a change of mode
 * resumes the other where it stopped.
 */
#include "Harnix/Special/CFunctionGenerator.h"

#include "Harnix/DSP/KernelMath.h"

#include <cmath>

namespace {

using harnix::kGuard;

float Limit(float v, ParameterRange range, long& status)
{
    bool clamped = false;
    v = harnix::ClampArgument(v, range, clamped);
    if (clamped)
        status = CFunctionGenerator::kClamped;
    return v;
}

} // namespace

long CFunctionGenerator::Setup(long inputs, long outputs)
{
    if (inputs != 1)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    m_lNumInputs = m_lNumOutputs = 1;
    return 0;
}

long CFunctionGenerator::Reset()
{
    m_fPhase = m_fHeld = m_fSawState = m_fPulseState = 0.0f;
    m_fWrapA = m_fWrapB = 0.0f;
    // The noise restarts from 0 here, so a seed given before Reset is lost.
    m_ulRandom = 0;
    // The sine mode starts at phase 0 on its tone's circle (x is held scaled by the tuning's k), so its first
    // samples lie on the sine; a start from x = 1 would overshoot and sit at the limit until it drained.
    m_dX = m_dK;
    m_dY = 0.0;
    m_dRatio = 1.0;
    m_dPreviousK = m_dK;
    return 0;
}

long CFunctionGenerator::Coefficients(const Settings& s)
{
    long status = 0;
    const float frequency = Limit(s.frequency, kFrequencyAccepted, status);
    const float saw = Limit(s.sawtooth, kPercent, status);
    const float sine = Limit(s.sine, kPercent, status);
    const float pulse = Limit(s.pulse, kPercent, status);
    const float width = Limit(s.pulseWidth, kPercent, status);
    const float noise = Limit(s.noise, kPercent, status);
    const float input = Limit(s.input, kPercent, status);
    const float ring = Limit(s.ringModulation, kPercent, status);
    const float osc = Limit(s.oscillator, kPercent, status);
    const float mode = Limit(s.mode, { 0.0f, 1.0f }, status);
    // A DC offset that is no number would reach every sample: it plays as none.
    const float dc = std::isnan(s.dcOffset) ? 0.0f : Limit(s.dcOffset, kDCOffset, status);
    bool rateClamped = false;
    const float rate = harnix::ClampArgument(s.rate, harnix::kLowestRate, harnix::kHighestRate, rateClamped);
    if (rateClamped)
        status = kRateClamped;

    // Above half the rate the phase would outrun its one wrap per sample and grow without end.
    const auto tone = static_cast<float>(harnix::BelowNyquist(frequency, rate));
    // A cycle spans 2 in phase: 1000 Hz at 48 kHz steps by 0.0417 and takes 48 samples. The
    // accepted minimum of 0.01 Hz keeps the step above 0 for the reciprocal.
    m_fIncrement = 2.0f * tone / rate;
    m_fReciprocal = 1.0f / m_fIncrement;
    // Width 50 puts the threshold at 0. Width 25 puts it at -0.5, so the pulse is low for the
    // first quarter of the cycle and high for the rest.
    m_fThreshold = width * 0.02f - 1.0f;
    m_fSaw = saw * 0.01f;
    m_fSine = sine * 0.01f;
    m_fPulse = pulse * 0.01f;
    m_fNoise = noise * 0.01f;
    m_fInput = input * 0.01f;
    m_fRing = ring * 0.01f;
    m_fOsc = osc * 0.01f;
    m_fDC = dc;
    if (frequency != m_fTunedFrequency || rate != m_fTunedRate) {
        // With ω the angle per sample, m_dK is tan(ω/2). x holds a cosine scaled by it and y a
        // plain sine, which is why a new tuning rescales x alone.
        m_dC = std::cos(tone * 6.28318530718 / rate);
        m_dK = std::sqrt((1.0 - m_dC) / (1.0 + m_dC));
        // Two retunings before the next sample both rescale x, which holds the amplitude at the old tuning.
        m_dRatio *= m_dK / m_dPreviousK;
        m_dPreviousK = m_dK;
        m_fTunedFrequency = frequency;
        m_fTunedRate = rate;
    }
    m_lSineMode = mode != 0.0f ? 1 : 0;
    m_lRegionGate = osc == 0.0f ? 0 : 2147483647;
    return status;
}

long CFunctionGenerator::OnProcess(SDXfer* in, SDXfer* out)
{
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CFunctionGenerator::Core(float* in, long inStride, float* out, long outStride, long frames, float, long)
{
    const float inputLevel = m_fInput, ring = m_fRing, oscLevel = m_fOsc, dc = m_fDC;
    if (m_lSineMode) {
        double x = m_dX, y = m_dY, ratio = m_dRatio;
        const double c = m_dC;
        for (long i = 0; i < frames; ++i) {
            const float xin = *in + kGuard;
            const double t = x * ratio;
            const double w = c * (y + t);
            x = w - y;
            const double wide = t + w;
            // The limit drains what a start from x = 1 puts in too much, so the sine settles at 1.
            y = wide < 1.0 ? wide : 1.0;
            // The rescaling belongs to one sample; an empty block skips the loop and keeps it for
            // the next.
            ratio = 1.0;
            const auto osc = static_cast<float>(wide);
            *out = inputLevel * xin + osc * (ring * xin + oscLevel) + dc;
            in += inStride;
            out += outStride;
        }
        m_dX = x;
        m_dY = y;
        m_dRatio = ratio;
        return;
    }
    float phase = m_fPhase, held = m_fHeld, q = m_fSawState, u = m_fPulseState, a = m_fWrapA, b = m_fWrapB;
    std::uint32_t random = m_ulRandom;
    const float increment = m_fIncrement, reciprocal = m_fReciprocal, threshold = m_fThreshold;
    const float saw = m_fSaw, sine = m_fSine, pulse = m_fPulse, noise = m_fNoise;
    for (long i = 0; i < frames; ++i) {
        const float xin = *in + kGuard;
        // Saw and pulse come out one sample late, because the sample before a jump can be scaled
        // only once the jump is known.
        float sawOut = q;
        phase += increment;
        q = phase;
        if (phase >= 1.0f) {
            random = random * 1664525u + 1013904223u;
            phase -= 2.0f;
            // d is the fraction of a sample since the wrap; a rises and b falls with it. At d =
            // 0.5 both are 0.6875, so the samples on either side of the jump shrink alike.
            const float d = (phase + 1.0f) * reciprocal;
            a = d * (1.5f - 0.5f * d * d);
            b = (d - 1.0f) * (0.5f * (d - 1.0f) * (d - 1.0f) - 1.5f);
            held = static_cast<float>(static_cast<std::int32_t>(random)) * 4.656612873e-10f;
            q = a * phase;
            sawOut *= b;
        }
        // t is a triangle from -0.5 to 0.5 that the cubic rounds to -1 to 1: t = 0.25 gives
        // 0.6875, where a true sine has 0.7071.
        const float t = phase > 0.0f ? phase - 0.5f : -0.5f - phase;
        const float s = t * (3.0f - 4.0f * t * t);
        const float v = phase > threshold ? 1.0f : -1.0f;
        float pulseOut;
        // A sign opposite to the stored one marks an edge. The rising edge lies at the threshold
        // and measures its own fraction e; the falling one comes with the wrap and reuses a and b.
        if (v * u < 0.0f) {
            if (v > 0.0f) {
                const float e = (phase - threshold) * reciprocal;
                pulseOut = (e - 1.0f) * (1.5f - 0.5f * (e - 1.0f) * (e - 1.0f));
                u = e * (1.5f - 0.5f * e * e);
            } else {
                pulseOut = b;
                u = -a;
            }
        } else {
            pulseOut = u;
            u = v;
        }
        // When a new width drops the threshold well below the phase between blocks, e passes 1 and
        // the cubic can run far out: e = 5 gives -26.
        pulseOut = pulseOut > 1.0f ? 1.0f : (pulseOut < -1.0f ? -1.0f : pulseOut);
        const float osc = saw * sawOut + sine * s + pulse * pulseOut + noise * held;
        *out = inputLevel * xin + osc * (ring * xin + oscLevel) + dc;
        in += inStride;
        out += outStride;
    }
    m_fPhase = phase;
    m_fHeld = held;
    m_fSawState = q;
    m_fPulseState = u;
    m_fWrapA = a;
    m_fWrapB = b;
    m_ulRandom = random;
}
