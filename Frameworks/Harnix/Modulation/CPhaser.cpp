#include "Harnix/Modulation/CPhaser.h"

#include "Harnix/KernelMath.h"
#include "Harnix/KernelMemory.h"

#include <cmath>

using harnix::ClampArgument;

namespace {

// 1 / (1 + cot(f·π / rate)) in single precision with π as 3.1415927.
float Corner(float frequency, float rate)
{
    const float w = frequency * 3.1415927f / rate;
    return 1.0f / (1.0f + 1.0f / std::tan(w));
}

// Above this share of the rate a corner's coefficient leaves (0, 1): the all-pass stages
// and the feedback low-pass would turn unstable, and at three quarters divide by zero.
using harnix::kHighestCorner;

} // namespace

long CPhaser::Setup(long inputs, long outputs)
{
    if (const long status = kernelmemory::LayoutStatus(inputs, outputs))
        return status;
    kernelmemory::AllocateCleared(
        { { &m_state, inputs * sizeof(ChannelState) }, { &m_table, kTableSize * sizeof(float) } });
    m_fTableFloor = m_fTableCeiling = m_fTableRate = -1.0f;
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CPhaser::Reset()
{
    if (!m_state.Get())
        return 0;
    kernelmemory::Clear({ &m_state });
    for (long c = 0; c < m_lNumOutputs; ++c) {
        States()[c].wet = m_fWetTarget;
        States()[c].dry = m_fDryTarget;
    }
    return 0;
}

void CPhaser::BuildTable(float floor, float ceiling, float sampleRate)
{
    auto* table = static_cast<float*>(m_table.Get());
    if (!table)
        return;
    const float highest = kHighestCorner * sampleRate;
    for (long i = 0; i < kTableSize; ++i) {
        const float x = static_cast<float>(i) / 255.0f;
        float f = floor + (ceiling - floor) * x * x;
        if (f > highest)
            f = highest;
        table[i] = 1.0f - Corner(f, sampleRate);
    }
}

long CPhaser::Coefficients(float rate1, float rate2, float lfoMix, float color, float floor, float ceiling, float order,
    float envModulation, float stereoPhase, float mix, float directEnvModulation, float warmth, float feedbackFilter,
    float lowPassCutoff, float highPassCutoff, float sampleRate)
{
    bool clamped = false;
    rate1 = ClampArgument(rate1, 0.0f, 10.0f, clamped);
    rate2 = ClampArgument(rate2, 0.0f, 10.0f, clamped);
    lfoMix = ClampArgument(lfoMix, 0.0f, 100.0f, clamped);
    color = ClampArgument(color, 0.0f, 100.0f, clamped);
    floor = ClampArgument(floor, 20.0f, 20000.0f, clamped);
    ceiling = ClampArgument(ceiling, 20.0f, 20000.0f, clamped);
    order = ClampArgument(order, 4.0f, 12.0f, clamped);
    envModulation = ClampArgument(envModulation, -100.0f, 100.0f, clamped);
    stereoPhase = ClampArgument(stereoPhase, -180.0f, 360.0f, clamped);
    mix = ClampArgument(mix, -100.0f, 100.0f, clamped);
    directEnvModulation = ClampArgument(directEnvModulation, -100.0f, 100.0f, clamped);
    warmth = ClampArgument(warmth, 0.0f, 1.0f, clamped);
    const float rate = ClampArgument(sampleRate, 11000.0f, 200000.0f, clamped);
    // Neither has a range of its own; a cutoff above the limit would make the loop unstable.
    const float highest = kHighestCorner * rate;
    lowPassCutoff = ClampArgument(lowPassCutoff, 20.0f, highest, clamped);
    if (!(highPassCutoff >= 20.0f))
        highPassCutoff = 20.0f;
    if (highPassCutoff > 0.04535f * rate)
        highPassCutoff = 0.04535f * rate;

    m_fLfo1Increment = rate1 * 512.0f / rate;
    m_fLfo2Increment = rate2 * 512.0f / rate;
    m_fLfo2Weight = lfoMix * 0.01f;
    m_fLfo1Weight = 1.0f - m_fLfo2Weight;
    m_lWarmth = warmth == 1.0f;
    m_fColourTarget = m_lWarmth ? color * 0.007425f : color * 0.0099f;
    m_lStages = static_cast<std::int32_t>(order);
    m_fDirectEnvelope = directEnvModulation * 256.0f * 0.01f;
    m_lEnvelopeOff = directEnvModulation == 0.0f && envModulation == 0.0f;
    const float m = mix * 0.01f;
    m_fDryTarget = 1.0f - std::fabs(m);
    m_fWetTarget = (m_lStages & 1) ? -m : m;
    m_fEnvelopeToRate = m_fLfo1Increment * envModulation * (envModulation > 0.0f ? 0.05f : 0.01f);
    const float p = stereoPhase < 0.0f ? stereoPhase + 360.0f : stereoPhase;
    m_fStereoOffset = p / (360.0f / static_cast<float>(m_lNumOutputs > 0 ? m_lNumOutputs : 1)) * 255.0f;
    // The table holds coefficients at the rate too, so a new rate rebuilds it as well.
    if (floor != m_fTableFloor || ceiling != m_fTableCeiling || rate != m_fTableRate) {
        BuildTable(floor, ceiling, rate);
        m_fTableFloor = floor;
        m_fTableCeiling = ceiling;
        m_fTableRate = rate;
    }
    m_lFeedbackFilter = feedbackFilter == 1.0f;
    m_fHighPass = Corner(highPassCutoff, rate);
    // The high-pass stage (1 - z⁻¹) / (1 - (1 - c) z⁻¹) peaks at 2 / (2 - c) at Nyquist: 1.067 for 2 kHz at
    // 44.1 kHz, which with Color near 100 % and an open low-pass lifted the loop above unity. Scaled by
    // 1 - c/2 it peaks at 1, and with the low-pass (at most 1) the loop's gain stays below Color's 0.99.
    m_fHighPassGain = 1.0f - 0.5f * m_fHighPass;
    m_fLowPass = Corner(lowPassCutoff, rate);
    m_lRegionGate = static_cast<std::int32_t>(rate * 0.5f);
    return clamped ? long(kClamped) : 0l;
}

long CPhaser::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_state.Get())
        return 0;
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CPhaser::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    const float* table = SweepTable();
    if (!in || !out || !table || channel < 0 || channel >= m_lNumInputs)
        return;
    ChannelState* states = States();
    ChannelState& state = states[channel];
    // The smoothed wet gain of a negative mix glides up from below 0: it has faded out near 0 only.
    if (m_fWetTarget == 0.0f && std::fabs(state.wet) < 0.00001f) {
        CBasicFX::Core(in, inStride, out, outStride, frames, 0.0f, channel);
        return;
    }

    ChannelState s = state;
    s.lfo1 += static_cast<float>(channel) * m_fStereoOffset;
    s.lfo2 += static_cast<float>(channel) * m_fStereoOffset;
    if (channel + 1 < m_lNumInputs) {
        states[channel + 1].lfo1 = s.lfo1;
        states[channel + 1].lfo2 = s.lfo2;
    }

    const bool envelopeOn = !m_lEnvelopeOff;
    const bool warmth = m_lWarmth != 0;
    const bool feedbackFilter = m_lFeedbackFilter != 0;
    const long stages = m_lStages;
    for (long i = 0; i < frames; ++i) {
        const float x = in[i * inStride] + 1e-10f;
        float envelope = 0.0f;
        if (envelopeOn) {
            const float a = std::fabs(x);
            s.envelope += (a - s.envelope + 1e-10f) * (a > s.envelope ? 0.01f : 0.001f);
            envelope = s.envelope;
            s.lfo1 += m_fLfo1Increment + m_fEnvelopeToRate * envelope;
        } else {
            s.lfo1 += m_fLfo1Increment;
        }
        // A loud input slows a negatively modulated LFO below standstill: it wraps both ways.
        if (s.lfo1 > 255.0f)
            s.lfo1 -= 510.0f;
        else if (s.lfo1 < -255.0f)
            s.lfo1 += 510.0f;
        s.lfo2 += m_fLfo2Increment;
        if (s.lfo2 > 255.0f)
            s.lfo2 -= 510.0f;
        float sweep
            = m_fLfo1Weight * std::fabs(s.lfo1) + m_fLfo2Weight * std::fabs(s.lfo2) + m_fDirectEnvelope * envelope;
        if (!(sweep >= 0.0f))
            sweep = 0.0f;
        else if (sweep > 254.0f)
            sweep = 254.0f;
        const long k = static_cast<long>(sweep);
        const float a = table[k] + (sweep - static_cast<float>(k)) * (table[k + 1] - table[k]);

        s.colour += (m_fColourTarget - s.colour + 1e-10f) * 0.001f;
        float v = x + s.colour * s.feedback;
        float y = v;
        for (long stage = 0; stage < stages; ++stage) {
            y = a * v - s.allPass[stage];
            s.allPass[stage] = v - a * y;
            v = y;
        }
        if (warmth) {
            y = y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
            y = y * (1.5f - 0.5f * y * y);
        }
        s.wet += (m_fWetTarget - s.wet + 1e-10f) * 0.001f;
        s.dry += (m_fDryTarget - s.dry + 1e-10f) * 0.001f;
        out[i * outStride] = s.dry * x + s.wet * y;
        if (feedbackFilter) {
            s.lowPass += m_fLowPass * (y - s.lowPass + 1e-10f);
            const float highPassed = s.lowPass - s.highPass;
            s.highPass += m_fHighPass * highPassed;
            s.feedback = highPassed * m_fHighPassGain;
        } else {
            s.feedback = y;
        }
    }
    state = s;
}
