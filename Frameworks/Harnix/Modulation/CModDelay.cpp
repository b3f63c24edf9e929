#include "Harnix/Modulation/CModDelay.h"

#include "Harnix/KernelMath.h"
#include "Harnix/KernelMemory.h"

#include <algorithm>
#include <cmath>

using harnix::ClampArgument;

namespace {

// The longest delay is 1001 + 1500 samples; a shorter line would wrap it into a short one.
constexpr long kShortestLine = 4096;
// Above this share of the rate the all-pass coefficient leaves (0, 1) and the stage turns unstable.
using harnix::kHighestCorner;

// Reads a line at a fractional position, wrapped once into the line.
inline float ReadLine(const float* line, float position, float length, std::uint32_t mask)
{
    if (position < 0.0f)
        position += length;
    if (position >= length)
        position -= length;
    const auto i = static_cast<std::uint32_t>(static_cast<std::int32_t>(position));
    const float f = position - static_cast<float>(static_cast<std::int32_t>(position));
    const float a = line[i & mask];
    return a + f * (line[(i + 1) & mask] - a);
}

} // namespace

long CModDelay::Setup(long inputs, long outputs, float sampleRate)
{
    if (const long status = kernelmemory::LayoutStatus(inputs, outputs))
        return status;
    const long length = std::max(kernelmemory::TenthSecondLine(sampleRate), kShortestLine);
    kernelmemory::AllocateCleared(
        { { &m_records, inputs * sizeof(ChannelRecord) }, { &m_memory, 2 * outputs * length * sizeof(float) } });
    auto* memory = static_cast<float*>(m_memory.Get());
    for (long i = 0; i < 4; ++i)
        m_pLines[i] = i < 2 * outputs ? memory + i * length : nullptr;
    m_lLineLength = static_cast<std::int32_t>(length);
    m_ulMask = static_cast<std::uint32_t>(length - 1);
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CModDelay::Reset()
{
    if (!m_records.Get())
        return 0;
    kernelmemory::Clear({ &m_records, &m_memory });
    for (long c = 0; c < m_lNumInputs; ++c)
        Records()[c].mix = m_fMixTarget;
    return 0;
}

float CModDelay::AntiPitchFactorFor(float x)
{
    constexpr float kFourPi = 12.56637061436f;
    if (x <= 0.5f)
        return 0.25f * std::cos(kFourPi * x * x) - 0.25f;
    return -0.25f * std::cos(kFourPi * (x - 1.0f) * (x - 1.0f)) - 0.75f;
}

long CModDelay::Coefficients(const Parameters& p, float sampleRate)
{
    return Coefficients(p.mix, p.offset, p.width, p.rate1, p.rate2, p.lfoMix, p.feedback, p.volumeModulation,
        p.antiPitch, p.constantModulation, p.stereoPhase, p.trueAnalog, p.analogLeft, p.analogRight, p.rightRate1,
        p.rightRate2, p.stereoFree, sampleRate);
}

long CModDelay::Coefficients(float mix, float offset, float width, float rate1, float rate2, float lfoMix,
    float feedback, float volumeModulation, float antiPitch, float constantModulation, float stereoPhase,
    float trueAnalog, float analogLeft, float analogRight, float rightRate1, float rightRate2, float stereo,
    float sampleRate)
{
    bool clamped = false;
    mix = ClampArgument(mix, 0.0f, 100.0f, clamped);
    offset = ClampArgument(offset, 0.0f, 100.0f, clamped);
    width = ClampArgument(width, 0.0f, 100.0f, clamped);
    rate1 = ClampArgument(rate1, 0.0f, 20.0f, clamped);
    rate2 = ClampArgument(rate2, 0.0f, 20.0f, clamped);
    lfoMix = ClampArgument(lfoMix, 0.0f, 100.0f, clamped);
    feedback = ClampArgument(feedback, -99.0f, 99.0f, clamped);
    volumeModulation = ClampArgument(volumeModulation, 0.0f, 100.0f, clamped);
    antiPitch = ClampArgument(antiPitch, 0.0f, 1.0f, clamped);
    constantModulation = ClampArgument(constantModulation, 0.0f, 1.0f, clamped);
    stereoPhase = ClampArgument(stereoPhase, -180.0f, 360.0f, clamped);
    const float fs = ClampArgument(sampleRate, 11000.0f, 200000.0f, clamped);
    // These have no range of their own: a negative speed would run the LFO out of its
    // cycle and the read position out of the line, a corner near half the rate the
    // all-pass out of its stable range, and NaN a flag into either state.
    const float highest = kHighestCorner * fs;
    analogLeft = ClampArgument(analogLeft, 1.0f, highest, clamped);
    analogRight = ClampArgument(analogRight, 1.0f, highest, clamped);
    rightRate1 = ClampArgument(rightRate1, 0.0f, 20.0f, clamped);
    rightRate2 = ClampArgument(rightRate2, 0.0f, 20.0f, clamped);
    if (std::isnan(trueAnalog) || std::isnan(stereo)) {
        clamped = true;
        trueAnalog = std::isnan(trueAnalog) ? 0.0f : trueAnalog;
        stereo = std::isnan(stereo) ? 0.0f : stereo;
    }

    m_fMixTarget = mix / 100.0f;
    m_lBaseDelay = 10 * static_cast<std::int32_t>(offset) + 1;
    m_fDepth = 10.0f * width;
    m_fLfo1Increment[0] = 2.0f * rate1 / fs;
    m_fLfo2Increment[0] = 2.0f * rate2 / fs;
    m_fLfo2Weight = lfoMix / 100.0f;
    m_fLfo1Weight = 1.0f - m_fLfo2Weight;
    m_fFeedbackTarget = feedback / 100.0f;
    m_fVolumeModulation = (volumeModulation / 100.0f) * (mix / 100.0f);
    m_lAntiPitch = antiPitch > 0.0f;
    if (m_lAntiPitch)
        m_fAntiPitchFactor = AntiPitchFactorFor(mix / 100.0f);
    if (constantModulation != 0.0f) {
        // Without a rate the depth of the previous call stays.
        if (rate1 != 0.0f)
            m_fDepth = 10.0f * width / rate1;
        else
            m_fDepth = m_fPreviousDepth;
        m_fDepth = std::min(m_fDepth, 1500.0f);
    }
    m_fPreviousDepth = m_fDepth;
    m_lLinked = stereo == 0.0f;
    const float degrees = stereoPhase < 0.0f ? stereoPhase + 360.0f : stereoPhase;
    m_fPhaseOffset = m_lLinked ? degrees / (360.0f / static_cast<float>(m_lNumOutputs > 0 ? m_lNumOutputs : 1)) : 0.0f;
    m_lTrueAnalog = trueAnalog == 1.0f;
    m_fAllPass[0] = static_cast<float>(1.0 - 1.0 / (1.0 + harnix::Cotangent(analogLeft, fs)));
    m_fAllPass[1] = static_cast<float>(1.0 - 1.0 / (1.0 + harnix::Cotangent(analogRight, fs)));
    if (m_lLinked) {
        m_fLfo1Increment[1] = m_fLfo1Increment[0];
        m_fLfo2Increment[1] = m_fLfo2Increment[0];
    } else {
        m_fLfo1Increment[1] = 2.0f * rightRate1 / fs;
        m_fLfo2Increment[1] = 2.0f * rightRate2 / fs;
    }
    m_lRegionGate = static_cast<std::int32_t>(5.0f * (m_fDepth + static_cast<float>(m_lBaseDelay)));
    return clamped ? long(kClamped) : 0l;
}

long CModDelay::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_records.Get())
        return 0;
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CModDelay::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (!in || !out || channel < 0 || channel >= m_lNumInputs)
        return;
    ChannelRecord* records = Records();
    ChannelRecord& stored = records[channel];
    if (m_fMixTarget == 0.0f && stored.mix < 1e-5f) {
        CBasicFX::Core(in, inStride, out, outStride, frames, 0.0f, channel);
        return;
    }

    ChannelRecord r = stored;
    r.lfo1 += static_cast<float>(channel) * m_fPhaseOffset;
    r.lfo2 += static_cast<float>(channel) * m_fPhaseOffset;
    if (m_lLinked && channel + 1 < m_lNumInputs) {
        records[channel + 1].lfo1 = r.lfo1;
        records[channel + 1].lfo2 = r.lfo2;
    }
    const bool trueAnalog = m_lTrueAnalog != 0;
    if (!trueAnalog)
        r.allPass1 = r.allPass2 = 0.0f;

    float* lineA = Line(2 * static_cast<int>(channel));
    float* lineB = Line(2 * static_cast<int>(channel) + 1);
    const std::uint32_t mask = m_ulMask;
    const float length = static_cast<float>(m_lLineLength);
    const float increment1 = m_fLfo1Increment[channel & 1];
    const float increment2 = m_fLfo2Increment[channel & 1];
    const float depth = m_fDepth;
    const auto baseDelay = static_cast<std::uint32_t>(m_lBaseDelay);
    const float c = m_fAllPass[channel & 1];
    const bool antiPitch = m_lAntiPitch != 0;
    auto w = static_cast<std::uint32_t>(r.writeIndex) & mask;
    for (long i = 0; i < frames; ++i) {
        r.lfo1 += increment1;
        if (r.lfo1 > 1.0f)
            r.lfo1 -= 2.0f;
        r.lfo2 += increment2;
        if (r.lfo2 > 1.0f)
            r.lfo2 -= 2.0f;
        const float lfo = m_fLfo1Weight * std::fabs(r.lfo1) + m_fLfo2Weight * std::fabs(r.lfo2);
        r.modulation += 0.001f * (lfo * depth - r.modulation + 1e-20f);
        const float fw = static_cast<float>(w);
        const float tap = ReadLine(lineA, fw - r.modulation, length, mask);

        r.mix += 0.001f * (m_fMixTarget - r.mix + 1e-10f);
        const float x = in[i * inStride] + 1e-10f;
        float d = x;
        if (trueAnalog) {
            const float t = c * x - r.allPass1;
            const float u = c * t;
            d = u - r.allPass2;
            r.allPass1 = x - u;
            r.allPass2 = t - c * d;
        }
        float y = d + r.mix * (tap - d);
        if (antiPitch) {
            lineB[w] = y;
            y = ReadLine(lineB, (fw - depth) - m_fAntiPitchFactor * r.modulation, length, mask);
        }
        out[i * outStride] = y * (1.0f - m_fVolumeModulation * lfo);

        r.feedback += 0.001f * (m_fFeedbackTarget - r.feedback + 1e-10f);
        lineA[(w + baseDelay) & mask] = x + r.feedback * tap;
        w = (w + 1) & mask;
    }
    r.writeIndex = static_cast<std::int32_t>(w);
    stored = r;
}
