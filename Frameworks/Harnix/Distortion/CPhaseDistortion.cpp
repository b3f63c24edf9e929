/*
 * Delays the input and adds a second tap of the same delay line, whose position is swung by the
 * low-passed signal. Core cuts a block into parts; Run filters each part in the shared scratch
 * buffer and then uses the result, frame by frame, to offset the read point. Setup has to come
 * before Coefficients, because the delay is a share of the line length and the filters are created
 * there. Depth and write index are kept per channel between blocks.
 */
#include "Harnix/Distortion/CPhaseDistortion.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/Distortion/ChannelRecords.h"
#include "Harnix/Dynamics/DynamicsMath.h"

#include <algorithm>
#include <cmath>
#include <new>

using harnix::ClampArgument;

// At least 1, since Core advances by this number and would loop forever at 0.
CPhaseDistortion::CPhaseDistortion(long maxFrames)
    : CProcData(std::max(maxFrames, 1l))
{
}

long CPhaseDistortion::Setup(long inputs, long outputs, float sampleRate)
{
    // A refused configuration leaves the kernel as it was: inert before a first good set-up.
    if (const long refused = distortion::CheckChannels(inputs, outputs))
        return refused;
    // 100 ms at the rate, which a rate no host runs at must not turn into an empty line.
    const float rate
        = sampleRate >= harnix::kLowestRate && sampleRate <= harnix::kHighestRate ? sampleRate : harnix::kDefaultRate;
    // Run wraps its indices with length − 1 as a bit mask, which works only for a power of two.
    const long length = dynamics::PowerOfTwoAtLeast(static_cast<long>(rate * 0.1f));
    const auto count = static_cast<unsigned long>(outputs);
    if (!m_records.Allocate(count * sizeof(ChannelRecord), true)
        || !m_scratch.Allocate(static_cast<unsigned long>(m_lMaxFrames) * sizeof(float), true)
        || !m_lines.Allocate(count * static_cast<unsigned long>(length) * sizeof(float), true))
        throw GSysMemoryException();
    try {
        for (long c = 0; c < 2; ++c)
            m_filters[c] = c < outputs ? std::make_unique<CStateVarFilter>(static_cast<CProcData&>(*this)) : nullptr;
    } catch (const std::bad_alloc&) {
        throw GSysMemoryException();
    }
    auto* scratch = static_cast<float*>(m_scratch.Get());
    for (auto& filter : m_filters)
        if (filter) {
            // Input and output are the same buffer, so the filter works in place. Both channels
            // can share it because Run refills it before each Process.
            filter->SetInput(0, scratch);
            filter->SetOutput(0, scratch);
        }
    SetFs(rate);
    m_lLength = static_cast<std::int32_t>(length);
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CPhaseDistortion::Reset()
{
    // The filters keep their state; only the depth, the write points and the lines start again.
    distortion::Clear(m_records);
    distortion::Clear(m_lines);
    return 0;
}

long CPhaseDistortion::Coefficients(float mix, float maxModulation, float intensity, float cutoff, float resonance,
    float monitor, float phaseReverse, float sampleRate)
{
    bool clamped = false;
    mix = ClampArgument(mix, kPercent, clamped);
    maxModulation = ClampArgument(maxModulation, kPercent, clamped);
    intensity = ClampArgument(intensity, kPercent, clamped);
    resonance = ClampArgument(resonance, kPercent, clamped);
    cutoff = ClampArgument(cutoff, kCutoff, clamped);
    monitor = ClampArgument(monitor, 0.0f, 1.0f, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);
    SetFs(rate);
    m_fWet = mix * 0.01f;
    // Example: a line of 8192 frames at 50 % gives a delay of 2048, and an intensity of 25 % a
    // depth of 512, so the tap moves between 1536 and 2560 frames back. The depth target cannot
    // exceed the delay, nor the delay half the line.
    m_fDelay = static_cast<float>(m_lLength) * 0.005f * maxModulation;
    m_fDepth = intensity * 0.01f * m_fDelay;
    // Runs from 1.4 at 0 % to 0.01 at 100 %, so the reciprocal below stays finite.
    const float r = 1.4f - resonance * 1.39f * 0.01f;
    for (auto& filter : m_filters)
        if (filter)
            filter->SetParameter(cutoff, std::sqrt(r), 1.0f / r, CStateVarFilter::kLowPass);
    m_fModulationGain[0] = 1.0f;
    // Negates the second channel's control signal: for equal inputs its tap moves forward where
    // the first channel's moves back.
    m_fModulationGain[1] = phaseReverse == 1.0f ? -1.0f : 1.0f;
    m_lRegionGate = m_lLength;
    m_lMonitor = monitor == 1.0f ? 1 : 0;
    return clamped ? long(kClamped) : 0l;
}

long CPhaseDistortion::OnProcess(SDXfer* in, SDXfer* out)
{
    return distortion::ProcessChannels(*this, m_records, in, out);
}

void CPhaseDistortion::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (channel < 0 || channel >= m_lNumOutputs || !in || !out || !m_filters[channel])
        return;
    // The filters work on the scratch buffer, so longer blocks go in parts of its length.
    for (long done = 0; done < frames; done += m_lMaxFrames) {
        const long part = std::min(frames - done, m_lMaxFrames);
        Run(in + done * inStride, inStride, out + done * outStride, outStride, part, channel);
    }
}

void CPhaseDistortion::Run(const float* in, long inStride, float* out, long outStride, long frames, long channel)
{
    m_lFrames = frames;
    auto* scratch = static_cast<float*>(m_scratch.Get());
    const float gain = m_fModulationGain[channel];
    for (long i = 0; i < frames; ++i)
        scratch[i] = in[i * inStride] * gain;
    m_filters[channel]->Process();
    // Monitoring outputs the control signal, sign included, and leaves the line, the write index
    // and the depth as they are.
    if (m_lMonitor) {
        for (long i = 0; i < frames; ++i)
            out[i * outStride] = scratch[i];
        return;
    }

    ChannelRecord& record = Records()[channel];
    float s = record.depth;
    long w = record.write;
    float* line = Line(channel);
    const long length = m_lLength;
    const long mask = length - 1;
    const float delay = m_fDelay;
    const float depth = m_fDepth;
    const auto whole = static_cast<long>(delay);
    float wf = static_cast<float>(w);
    for (long i = 0; i < frames; ++i) {
        const float v = scratch[i];
        // A NaN fails v == v and becomes 0, so it cannot reach the conversion to an index.
        const float m = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : (v == v ? v : 0.0f));
        s += (depth - s + harnix::kGuard) * 0.001f;
        float r = wf - (delay + m * s);
        if (r < 0.0f)
            r += static_cast<float>(length);
        // Needed while s still glides down from a larger setting and exceeds the delay: with 8192
        // frames, w = 8191, delay 0, s near 4096 and m = −1, r is about 12287 and wraps to 4095. A
        // tiny negative r can also round to the full length in the step above.
        if (r >= static_cast<float>(length))
            r -= static_cast<float>(length);
        const long at = static_cast<long>(r) & mask;
        // Written before it is read, so the dry path is delayed by exactly the whole base delay,
        // the delay the effect reports.
        line[w] = in[i * inStride] + harnix::kGuard;
        // Linear interpolation: r = 100.25 gives three quarters of frame 100 and one quarter of
        // frame 101.
        const float modulated = line[at] + (r - static_cast<float>(at)) * (line[(at + 1) & mask] - line[at]);
        const float dry = line[(w - whole) & mask];
        out[i * outStride] = m_fWet * modulated + dry;
        w = (w + 1) & mask;
        wf += 1.0f;
        // wf is w as a float and has to return to 0 in the same frame.
        if (wf > static_cast<float>(mask))
            wf = 0.0f;
    }
    record = { s, static_cast<std::int32_t>(w) };
}
