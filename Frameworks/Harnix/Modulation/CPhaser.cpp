#include "Harnix/Modulation/CPhaser.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/KernelMemory.h"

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
    rate1 = ClampArgument(rate1, kRate, clamped);
    rate2 = ClampArgument(rate2, kRate, clamped);
    lfoMix = ClampArgument(lfoMix, kPercent, clamped);
    color = ClampArgument(color, kPercent, clamped);
    floor = ClampArgument(floor, kSweep, clamped);
    ceiling = ClampArgument(ceiling, kSweep, clamped);
    order = ClampArgument(order, kOrder, clamped);
    envModulation = ClampArgument(envModulation, kSignedPercent, clamped);
    stereoPhase = ClampArgument(stereoPhase, kStereoPhaseAccepted, clamped);
    mix = ClampArgument(mix, kSignedPercent, clamped);
    directEnvModulation = ClampArgument(directEnvModulation, kSignedPercent, clamped);
    warmth = ClampArgument(warmth, 0.0f, 1.0f, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);
    // Neither has a range of its own; a cutoff above the limit would make the loop unstable.
    const float highest = kHighestCorner * rate;
    lowPassCutoff = ClampArgument(lowPassCutoff, kLowPassCutoff.minimum, highest, clamped);
    if (!(highPassCutoff >= kHighPassCutoff.minimum))
        highPassCutoff = kHighPassCutoff.minimum;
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
    // Two channels run side by side: their chains are independent, so the processor works on both at once
    // instead of waiting on one stage after another.
    if (m_lNumInputs == 2 && in[0].samples && in[1].samples && out[0].samples && out[1].samples
        && in[1].frames == in[0].frames && !CopiesInput(States()[0]) && !CopiesInput(States()[1])) {
        ChannelState* states = States();
        ChannelState left = StartOf(0);
        ChannelState right = StartOf(1);
        const float* table = SweepTable();
        const long stride[4] = { in[0].stride, in[1].stride, out[0].stride, out[1].stride };
        ChannelState* pair[2] = { &left, &right };
        for (long i = 0; i < in[0].frames; ++i) {
            float y[2];
            StepPair(pair, in[0].samples[i * stride[0]], in[1].samples[i * stride[1]], table, y);
            out[0].samples[i * stride[2]] = y[0];
            out[1].samples[i * stride[3]] = y[1];
        }
        states[0] = left;
        states[1] = right;
        return in[0].frames;
    }
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

bool CPhaser::CopiesInput(const ChannelState& state) const
{
    // The smoothed wet gain of a negative mix glides up from below 0: it has faded out near 0 only.
    return m_fWetTarget == 0.0f && std::fabs(state.wet) < 0.00001f;
}

CPhaser::ChannelState CPhaser::StartOf(long channel)
{
    ChannelState* states = States();
    ChannelState s = states[channel];
    s.lfo1 += static_cast<float>(channel) * m_fStereoOffset;
    s.lfo2 += static_cast<float>(channel) * m_fStereoOffset;
    // The next channel follows this one's start, with its own offset.
    if (channel + 1 < m_lNumInputs) {
        states[channel + 1].lfo1 = s.lfo1;
        states[channel + 1].lfo2 = s.lfo2;
    }
    return s;
}

inline float CPhaser::Step(ChannelState& s, float input, const float* table) const
{
    const float x = input + harnix::kGuard;
    float envelope = 0.0f;
    if (!m_lEnvelopeOff) {
        const float a = std::fabs(x);
        s.envelope += (a - s.envelope + harnix::kGuard) * (a > s.envelope ? 0.01f : 0.001f);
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
    float sweep = m_fLfo1Weight * std::fabs(s.lfo1) + m_fLfo2Weight * std::fabs(s.lfo2) + m_fDirectEnvelope * envelope;
    if (!(sweep >= 0.0f))
        sweep = 0.0f;
    else if (sweep > 254.0f)
        sweep = 254.0f;
    const long k = static_cast<long>(sweep);
    const float a = table[k] + (sweep - static_cast<float>(k)) * (table[k + 1] - table[k]);

    s.colour += (m_fColourTarget - s.colour + harnix::kGuard) * 0.001f;
    // What circles is held below full scale, as on the delays: near 100 % Color a loud signal rang far above it.
    float v = x + harnix::SoftCeiling(s.colour * s.feedback);
    float y = v;
    for (long stage = 0; stage < m_lStages; ++stage) {
        y = a * v - s.allPass[stage];
        s.allPass[stage] = v - a * y;
        v = y;
    }
    if (m_lWarmth) {
        y = y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
        y = y * (1.5f - 0.5f * y * y);
    }
    s.wet += (m_fWetTarget - s.wet + harnix::kGuard) * 0.001f;
    s.dry += (m_fDryTarget - s.dry + harnix::kGuard) * 0.001f;
    const float output = s.dry * x + s.wet * y;
    if (m_lFeedbackFilter) {
        s.lowPass += m_fLowPass * (y - s.lowPass + harnix::kGuard);
        const float highPassed = s.lowPass - s.highPass;
        s.highPass += m_fHighPass * highPassed;
        s.feedback = highPassed * m_fHighPassGain;
    } else {
        s.feedback = y;
    }
    return output;
}

// Step for two channels, their operations interleaved stage by stage: each channel's stages wait on one
// another, the two channels never do.
inline void CPhaser::StepPair(
    ChannelState* const* s, float inputLeft, float inputRight, const float* table, float* output) const
{
    float x[2] = { inputLeft + harnix::kGuard, inputRight + harnix::kGuard };
    float a[2];
    for (int c = 0; c < 2; ++c) {
        ChannelState& t = *s[c];
        float envelope = 0.0f;
        if (!m_lEnvelopeOff) {
            const float level = std::fabs(x[c]);
            t.envelope += (level - t.envelope + harnix::kGuard) * (level > t.envelope ? 0.01f : 0.001f);
            envelope = t.envelope;
            t.lfo1 += m_fLfo1Increment + m_fEnvelopeToRate * envelope;
        } else {
            t.lfo1 += m_fLfo1Increment;
        }
        if (t.lfo1 > 255.0f)
            t.lfo1 -= 510.0f;
        else if (t.lfo1 < -255.0f)
            t.lfo1 += 510.0f;
        t.lfo2 += m_fLfo2Increment;
        if (t.lfo2 > 255.0f)
            t.lfo2 -= 510.0f;
        float sweep
            = m_fLfo1Weight * std::fabs(t.lfo1) + m_fLfo2Weight * std::fabs(t.lfo2) + m_fDirectEnvelope * envelope;
        if (!(sweep >= 0.0f))
            sweep = 0.0f;
        else if (sweep > 254.0f)
            sweep = 254.0f;
        const long k = static_cast<long>(sweep);
        a[c] = table[k] + (sweep - static_cast<float>(k)) * (table[k + 1] - table[k]);
        t.colour += (m_fColourTarget - t.colour + harnix::kGuard) * 0.001f;
    }
    float v[2] = { x[0] + harnix::SoftCeiling(s[0]->colour * s[0]->feedback),
        x[1] + harnix::SoftCeiling(s[1]->colour * s[1]->feedback) };
    float y[2] = { v[0], v[1] };
    for (long stage = 0; stage < m_lStages; ++stage)
        for (int c = 0; c < 2; ++c) {
            y[c] = a[c] * v[c] - s[c]->allPass[stage];
            s[c]->allPass[stage] = v[c] - a[c] * y[c];
            v[c] = y[c];
        }
    for (int c = 0; c < 2; ++c) {
        ChannelState& t = *s[c];
        float w = y[c];
        if (m_lWarmth) {
            w = w > 1.0f ? 1.0f : (w < -1.0f ? -1.0f : w);
            w = w * (1.5f - 0.5f * w * w);
        }
        t.wet += (m_fWetTarget - t.wet + harnix::kGuard) * 0.001f;
        t.dry += (m_fDryTarget - t.dry + harnix::kGuard) * 0.001f;
        output[c] = t.dry * x[c] + t.wet * w;
        if (m_lFeedbackFilter) {
            t.lowPass += m_fLowPass * (w - t.lowPass + harnix::kGuard);
            const float highPassed = t.lowPass - t.highPass;
            t.highPass += m_fHighPass * highPassed;
            t.feedback = highPassed * m_fHighPassGain;
        } else {
            t.feedback = w;
        }
    }
}

void CPhaser::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    const float* table = SweepTable();
    if (!in || !out || !table || channel < 0 || channel >= m_lNumInputs)
        return;
    ChannelState& state = States()[channel];
    if (CopiesInput(state)) {
        CBasicFX::Core(in, inStride, out, outStride, frames, 0.0f, channel);
        return;
    }
    ChannelState s = StartOf(channel);
    for (long i = 0; i < frames; ++i)
        out[i * outStride] = Step(s, in[i * inStride], table);
    state = s;
}
