/*
 * Drives a signal into a shaping curve, smooths the result with a first-order low-pass and mixes
 * it with the dry input. Coefficients stores targets, and Run moves each channel's own copies
 * towards them, so a new setting arrives without a jump. Setup zeroes records and targets, so
 * Coefficients has to follow it; a Reset after that starts the glides at their targets.
 */
#include "Harnix/Distortion/CDriveShaper.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/Distortion/ChannelRecords.h"

#include <cmath>

using harnix::ClampArgument;

long CDriveShaper::Setup(long inputs, long outputs)
{
    if (const long refused = distortion::CheckChannels(inputs, outputs))
        return refused;
    distortion::AllocateRecords(m_records, outputs, sizeof(ChannelRecord));
    // The wet target is not cleared with these: it stays at its initial 1, so the wet level climbs
    // from the zeroed records.
    m_fDrive = 0.0f;
    m_fTone = 0.0f;
    m_fOutput = 0.0f;
    m_lNumInputs = static_cast<std::int32_t>(outputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CDriveShaper::Reset()
{
    if (!m_records.Get())
        return 0;
    distortion::Clear(m_records);
    for (long c = 0; c < m_lNumOutputs; ++c)
        Records()[c] = { 0.0f, m_fTone, m_fDrive, m_fOutput, m_fWet };
    return 0;
}

long CDriveShaper::Coefficients(float drive, float tone, float output, float sampleRate)
{
    bool clamped = false;
    drive = ClampArgument(drive, kDrive, clamped);
    tone = ClampArgument(tone, kTone, clamped);
    output = ClampArgument(output, kOutput, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);
    m_fDrive = std::pow(10.0f, drive / 20.0f);
    m_fOutput = std::pow(10.0f, output / 20.0f);
    // Its feedback is 2A − 1; a tone at or above half the rate would make it grow without end.
    m_fTone = harnix::CornerCoefficient(static_cast<float>(harnix::BelowNyquist(tone, rate)), rate);
    return clamped ? long(kClamped) : 0l;
}

long CDriveShaper::OnProcess(SDXfer* in, SDXfer* out) { return distortion::ProcessChannels(*this, m_records, in, out); }

float CDriveShaper::Shape(Curve curve, float u)
{
    // Below −1 the parabola turns upwards again, so u is held there: −2 would otherwise give 0.
    // Example: −0.5 gives −0.75, while 0.5 gives 1.25 and is cut to 1.
    if (curve == Curve::Quadratic) {
        if (u < -1.0f)
            u = -1.0f;
        // (u + 1)² - 1, as u (u + 2): the square of a value next to 1 would round the input's guard
        // against denormal numbers away, and the tone filter would decay into them after every signal.
        const float s = u * (u + 2.0f);
        return s > 1.0f ? 1.0f : s;
    }
    return harnix::SoftSaturate(u);
}

template <CDriveShaper::Curve C>
void CDriveShaper::Run(const float* in, long inStride, float* out, long outStride, long frames, long channel)
{
    ChannelRecord& r = Records()[channel];
    float z = r.z, t = r.t, d = r.d, g = r.g, m = r.m;
    const float D = m_fDrive, A = m_fTone, G = m_fOutput, M = m_fWet;
    for (long i = 0; i < frames; ++i) {
        // Each step covers a thousandth of the remaining distance, so about 63 % of a change is
        // done after 1000 frames.
        d += (D - d + harnix::kGuard) * 0.001f;
        t += (A - t + harnix::kGuard) * 0.001f;
        g += (G - g + harnix::kGuard) * 0.001f;
        const float x = in[i * inStride] + harnix::kGuard;
        const float s = Shape(C, x * d);
        // Feedback and gain both come from t, which keeps the gain at 0 Hz at 1: a constant s
        // settles at v = s / (2t), and t (v + z) is s again.
        const float v = s - (2.0f * t - 1.0f) * z;
        const float w = t * (v + z) * g;
        z = v;
        out[i * outStride] = w * m + (1.0f - m) * x;
        // Moved after the mix, so the first frame after Setup, with m still 0, is dry.
        m += (M - m + harnix::kGuard) * 0.001f;
    }
    r = { z, t, d, g, m };
}

void CDriveShaper::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (channel < 0 || channel >= m_lNumOutputs || !in || !out)
        return;
    if (m_curve == Curve::Quadratic)
        Run<Curve::Quadratic>(in, inStride, out, outStride, frames, channel);
    else
        Run<Curve::Cubic>(in, inStride, out, outStride, frames, channel);
}
