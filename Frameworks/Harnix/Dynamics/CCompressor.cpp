/*
 * Works out one gain per sample from a key signal and multiplies the input by it, for a single
 * channel or a linked pair. Setup allocates the state without which OnProcess does nothing;
 * Coefficients may come before or after it and prepares the curve and the factors that the sample
 * loop reads. The Core overloads all end in Run, and those without a key pass the input as its own
 * key. Envelope and smoothed gain are kept in m_state from block to block, and the lowest gain is
 * carried in the meter.
 */
#include "Harnix/Dynamics/CCompressor.h"

#include "Harnix/Dynamics/DynamicsMath.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using dynamics::ClampArgument;
using dynamics::TimeCoefficient;

CCompressor::CCompressor() { m_Meter.Reset(); }

long CCompressor::Setup(long inputs, long outputs)
{
    // Both counts are checked before anything is changed, so a refused call leaves the kernel as
    // it was.
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    if (!m_state.Allocate(static_cast<unsigned long>(2 * inputs) * sizeof(float), true))
        throw GSysMemoryException();
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    // A gain factor of 1 means no reduction, so the meter has to know this rest value before it is
    // reset.
    m_Meter.SetResetValue(1.0f);
    m_Meter.Reset();
    return 0;
}

// Clears the running state and keeps the coefficients. The smoothed gain restarts at 0, so the
// output rises from silence with the rise coefficient.
long CCompressor::Reset()
{
    if (m_state.Get())
        std::memset(m_state.Get(), 0, m_state.GetSize());
    m_Meter.Reset();
    m_curve.Invalidate();
    return 0;
}

long CCompressor::Coefficients(float threshold, float ratio, float attack, float release, float gain, float knee,
    float detection, float autoGain, float reserved, float clip, float sampleRate)
{
    CompressorCurve::Settings curve { threshold, ratio, knee, gain, detection, autoGain };
    bool clamped = CompressorCurve::Clamp(curve);
    attack = ClampArgument(attack, kAttack, clamped);
    release = ClampArgument(release, kReleaseAccepted, clamped);
    ClampArgument(reserved, 0.0f, 1.0f, clamped);
    clip = ClampArgument(clip, 0.0f, 2.0f, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    m_curve.Set(curve);
    // An expander's gain rises on loud keys, so its attack is the rising side.
    if (curve.ratio >= 1.0f) {
        // At ratio 4 a loud key lowers the gain, so attack governs the fall. At ratio 0.5 the two
        // swap, and the sample loop need not look at the ratio.
        m_fFallCoef = TimeCoefficient(attack, rate);
        m_fRiseCoef = TimeCoefficient(release, rate);
    } else {
        m_fFallCoef = TimeCoefficient(release, rate);
        m_fRiseCoef = TimeCoefficient(attack, rate);
    }
    m_fDetectCoef = TimeCoefficient(160.0f, rate);

    // The held envelopes change their measure with the detection, so the detector does not jump.
    if (float* state = static_cast<float*>(m_state.Get())) {
        const bool meanSquare = curve.detection != 0.0f;
        // The conversion runs on a change only, since squaring at each call would shrink the
        // envelope. A held peak of 0.5 becomes 0.25, and the root brings it back to 0.5.
        if (meanSquare != (m_bMeanSquare != 0)) {
            m_bMeanSquare = meanSquare ? 1 : 0;
            for (long c = 0; c < m_lNumInputs; ++c)
                state[2 * c] = meanSquare ? state[2 * c] * state[2 * c] : std::sqrt(state[2 * c]);
        }
    } else {
        m_bMeanSquare = curve.detection != 0.0f ? 1 : 0;
    }

    // Ten release times in frames: a release of 100 ms at 44100 Hz gives 44100.
    m_lRegionGate = static_cast<std::int32_t>(rate * 10.0f * 0.001f * release);
    static constexpr std::int32_t kOrders[] = { 0, 3, 7 };
    // The cast drops the fraction, so a clip of 1.9 still selects the soft order 3.
    m_lClipOrder = kOrders[static_cast<long>(clip)];
    if (m_lClipOrder) {
        const float n = static_cast<float>(m_lClipOrder);
        // Order 3 gives 1.5 and −0.5, order 7 gives 7/6 and −1/6. The two add up to 1 and the
        // slope at full scale is 0, so the curve meets the limit without a corner. Order 0 never
        // gets here, which also avoids dividing by −1.
        m_fClipLinear = n / (n - 1.0f);
        m_fClipPower = 1.0f - m_fClipLinear;
    }
    return clamped ? long(kClamped) : 0l;
}

long CCompressor::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_state.Get())
        return 0;
    Dispatch_Processing(in, out);
    return in[0].frames;
}

// Processes one block for one channel or a linked pair. A missing buffer ends the call before
// state or output is touched. Each sample's keys are read before its outputs are written, so the
// output may share the input's buffer at the same stride.
template <int Channels>
void CCompressor::Run(float* const* in, const long* inStride, float* const* out, const long* outStride,
    const float* keyL, long keyLStride, const float* keyR, long keyRStride, long frames, long channel)
{
    for (int c = 0; c < Channels; ++c)
        if (!in[c] || !out[c])
            return;
    if (!keyL || (Channels == 2 && !keyR))
        return;
    float* state = static_cast<float*>(m_state.Get()) + 2 * channel;
    float v = state[0];
    // The gain applied, output gain included: a new output gain (the make-up of a new threshold or ratio) moves
    // with the curve's gain, so it never lands before the reduction it makes up for.
    float s = state[1];
    const float detect = m_fDetectCoef;
    const float fall = m_fFallCoef;
    const float rise = m_fRiseCoef;
    const float o = m_curve.OutputGain();
    // The meter holds gain without the output gain, while s includes it, so the value is scaled up
    // here and divided again at the end. With an output gain of 2, a lowest s of 1 is metered as
    // 0.5.
    float held = m_Meter.GetMeter() * o;
    const bool meanSquare = m_bMeanSquare != 0;

    for (long i = 0; i < frames; ++i) {
        // In stereo the louder of the two keys sets one gain for both channels, so the balance
        // between them does not shift.
        float k = std::fabs(keyL[i * keyLStride] + harnix::kGuard);
        if constexpr (Channels == 2)
            k = std::max(k, std::fabs(keyR[i * keyRStride] + harnix::kGuard));
        float level;
        if (meanSquare) {
            v = v + detect * (k * k - v);
            level = v < 1e-20f ? 0.0f : std::sqrt(v) * 1023.0f;
        } else {
            // The peak detector jumps up to a louder key at once and only its fall is smoothed;
            // the mean square above is smoothed both ways. Both hand the curve a level on a scale
            // where 1.0 is 1023.
            if (k > v)
                v = k;
            else
                v = v + detect * (k - v);
            level = v * 1023.0f;
        }
        const float g = m_curve.Gain(level) * o;
        if (g < s)
            s = s + fall * (g - s);
        else
            s = s + rise * (g - s);
        held = std::min(held, s);
        for (int c = 0; c < Channels; ++c)
            out[c][i * outStride[c]] = (in[c][i * inStride[c]] + harnix::kGuard) * s;
    }
    state[0] = v;
    state[1] = s;
    m_Meter.SetMeter(held / o);
    // Clipping comes after the meter has its value, so it does not count as gain reduction.
    if (m_lClipOrder)
        for (int c = 0; c < Channels; ++c)
            Clip(out[c], outStride[c], frames);
}

// Shapes the block in place. An input of 0.5 becomes 0.5 × (1.5 − 0.5 × 0.25) = 0.6875 at order 3
// and about 0.582 at order 7, which stays straighter up to full scale.
void CCompressor::Clip(float* out, long stride, long frames) const
{
    const float linear = m_fClipLinear;
    const float power = m_fClipPower;
    const bool hard = m_lClipOrder == 7;
    // The curve is worked out for every sample and the limits chosen after, without a branch that loud
    // material would mispredict.
    const auto run = [&]<bool Hard>() {
        for (long i = 0; i < frames; ++i) {
            float& y = out[i * stride];
            const float x = y;
            const float x2 = x * x;
            const float rest = Hard ? x2 * x2 * x2 : x2;
            const float curved = x * (linear + power * rest);
            y = x > 1.0f ? 1.0f : x < -1.0f ? -1.0f : curved;
        }
    };
    if (hard)
        run.template operator()<true>();
    else
        run.template operator()<false>();
}

void CCompressor::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    Run<1>(&in, &inStride, &out, &outStride, in, inStride, nullptr, 0, frames, channel);
}

void CCompressor::Core(
    float* in, long inStride, float* out, long outStride, float* key, long keyStride, long frames, float, long channel)
{
    Run<1>(&in, &inStride, &out, &outStride, key, keyStride, nullptr, 0, frames, channel);
}

void CCompressor::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride,
    float* outR, long outRStride, long frames, float)
{
    Core(inL, inLStride, inR, inRStride, outL, outLStride, outR, outRStride, inL, inLStride, inR, inRStride, frames,
        0.0f);
}

void CCompressor::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride,
    float* outR, long outRStride, float* keyL, long keyLStride, float* keyR, long keyRStride, long frames, float)
{
    float* in[2] = { inL, inR };
    float* out[2] = { outL, outR };
    const long inStride[2] = { inLStride, inRStride };
    const long outStride[2] = { outLStride, outRStride };
    // A linked pair has one envelope and one gain, kept in the first channel's state.
    Run<2>(in, inStride, out, outStride, keyL, keyLStride, keyR, keyRStride, frames, 0);
}
