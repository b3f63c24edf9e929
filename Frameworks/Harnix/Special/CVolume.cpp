/*
 * Applies a signed gain to one or two channels, smoothing changes sample by sample. Coefficients
 * turns decibels and a phase choice into a target per channel, and Core moves that channel's
 * current gain towards it, block after block. Before the first block, and on Reset, the current
 * gains jump straight to their targets.
 */
#include "Harnix/Special/CVolume.h"

#include "Harnix/DSP/KernelMath.h"

#include <cmath>

namespace {
using harnix::kGuard;
// After 1000 samples about 37 percent of the original difference is left, since 0.999 to the power
// 1000 is 0.368.
constexpr float kGlide = 0.001f;
} // namespace

long CVolume::Setup(long inputs, long outputs)
{
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    m_lNumInputs = m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CVolume::Coefficients(float gain, long phase)
{
    long status = 0;
    // A gain that is no number is taken as unity.
    if (std::isnan(gain)) {
        // Tested first because every comparison with NaN is false, so the range checks would let
        // it through to pow.
        gain = 0.0f;
        status = kClamped;
    } else if (gain > kGain.maximum) {
        gain = kGain.maximum;
        status = kClamped;
    } else if (gain < kGain.minimum) {
        gain = kGain.minimum;
        status = kClamped;
    }
    if (phase > 3) {
        phase = 3;
        status = kClamped;
    } else if (phase < 0) {
        phase = 0;
        status = kClamped;
    }
    // 20 dB gives 10 and -96 dB about 0.000016, so the lowest setting is very quiet but not zero.
    const auto g = static_cast<float>(std::pow(10.0, static_cast<double>(gain / 20.0f)));
    m_fTarget[0] = m_fTarget[1] = g;
    if (phase == kInverted) {
        m_fTarget[0] = -g;
        m_fTarget[1] = -g;
    } else if (phase == kLeftInverted) {
        m_fTarget[0] = -g;
    } else if (phase == kRightInverted) {
        m_fTarget[1] = -g;
    }
    if (m_bFresh) {
        m_fCurrent[0] = m_fTarget[0];
        m_fCurrent[1] = m_fTarget[1];
    }
    m_lRegionGate = 0;
    return status;
}

long CVolume::Reset()
{
    m_fCurrent[0] = m_fTarget[0];
    m_fCurrent[1] = m_fTarget[1];
    return 0;
}

long CVolume::OnProcess(SDXfer* in, SDXfer* out)
{
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CVolume::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    // The gain arrays hold two entries, so any other channel leaves the output unwritten.
    if (channel < 0 || channel > 1)
        return;
    m_bFresh = false;
    float current = m_fCurrent[channel];
    const float target = m_fTarget[channel];
    // The stored gain is not moved to 1 here; a later glide starts from where it stood, for
    // instance 0.9995.
    if (current > 0.999f && current < 1.001f && target == 1.0f) {
        CBasicFX::Core(in, inStride, out, outStride, frames, 0.0f, channel);
        return;
    }
    // A glide that has settled no longer moves the gain: the same products without the
    // sample-to-sample dependency, so the loop vectorizes.
    if (current + ((target - current) + kGuard) * kGlide == current) {
        for (long i = 0; i < frames; ++i)
            out[i * outStride] = (in[i * inStride] + kGuard) * current;
        return;
    }
    for (long i = 0; i < frames; ++i) {
        const float d = (target - current) + kGuard;
        current = current + d * kGlide;
        out[i * outStride] = (in[i * inStride] + kGuard) * current;
    }
    m_fCurrent[channel] = current;
}
