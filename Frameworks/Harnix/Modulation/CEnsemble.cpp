#include "Harnix/Modulation/CEnsemble.h"

#include "Harnix/KernelMath.h"
#include "Harnix/KernelMemory.h"

#include <algorithm>
#include <cmath>

using harnix::ClampArgument;

long CEnsemble::Setup(long inputs, long outputs, float sampleRate)
{
    if (const long status = kernelmemory::LayoutStatus(inputs, outputs))
        return status;
    const long length = kernelmemory::TenthSecondLine(sampleRate);
    kernelmemory::AllocateCleared({ { &m_state, sizeof(State) }, { &m_line, length * sizeof(float) } });
    m_lLineLength = static_cast<std::int32_t>(length);
    m_ulMask = static_cast<std::uint32_t>(length - 1);
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CEnsemble::Reset()
{
    kernelmemory::Clear({ &m_state, &m_line });
    return 0;
}

long CEnsemble::Coefficients(float mix, float effectGain, float voices, float rate1, float intensity1, float rate2,
    float intensity2, float randomRate, float randomIntensity, float stereoPhase, float stereoBase, float sampleRate)
{
    bool clamped = false;
    mix = ClampArgument(mix, 0.0f, 100.0f, clamped);
    effectGain = ClampArgument(effectGain, -20.0f, 20.0f, clamped);
    voices = ClampArgument(voices, 1.0f, 8.0f, clamped);
    rate1 = ClampArgument(rate1, 0.1f, 10.0f, clamped);
    intensity1 = ClampArgument(intensity1, 0.0f, 100.0f, clamped);
    rate2 = ClampArgument(rate2, 0.1f, 10.0f, clamped);
    intensity2 = ClampArgument(intensity2, 0.0f, 100.0f, clamped);
    randomRate = ClampArgument(randomRate, 1.0f, 10.0f, clamped);
    randomIntensity = ClampArgument(randomIntensity, 0.0f, 100.0f, clamped);
    stereoPhase = ClampArgument(stereoPhase, -100.0f, 100.0f, clamped);
    stereoBase = ClampArgument(stereoBase, 0.0f, 200.0f, clamped);
    const float fs = ClampArgument(sampleRate, 11000.0f, 200000.0f, clamped);

    m_fDry = 1.0f - mix / 100.0f;
    m_fWet = (mix / 100.0f) * std::pow(10.0f, effectGain / 20.0f) / std::sqrt(voices);
    m_lVoices = static_cast<std::int32_t>(voices - 1.0f);
    m_fDepth1 = 5.0f * intensity1;
    m_fDepth2 = 2.0f * intensity2;
    m_fLfo1Step = (2.0f * rate1 / fs) * m_fDepth1;
    m_fLfo2Step = (2.0f * rate2 / fs) * m_fDepth2;
    State* state = States();
    if (state && intensity1 == 0.0f)
        state->lfo1 = 0.0f;
    if (state && intensity2 == 0.0f)
        state->lfo2 = 0.0f;

    // A bilinear band-pass of 0 dB peak and Q 7.51 around the random rate.
    const double c = harnix::Cotangent(randomRate, fs);
    const double d = 1.0 + c / 7.51 + c * c;
    const double b = (c / 7.51) / d;
    m_dRandomA1 = 2.0 * (1.0 - c * c) / d;
    m_dRandomA2 = 1.0 - 2.0 * b;
    m_dRandomGain = b * 200.0 * (randomIntensity / randomRate) / 2147483648.0;
    m_dRandomOffset = double(randomIntensity) * double(randomRate);
    m_lRandom = randomIntensity != 0.0f;

    if (voices > 1.0f) {
        const float s = stereoPhase * 3.6f * (1.0f - 1.0f / voices);
        const float u = (s < 0.0f ? s + 360.0f : s) / ((voices - 1.0f) * 180.0f);
        m_fVoiceStep1 = u * m_fDepth1;
        m_fVoiceStep2 = u * m_fDepth2;
    }
    if (voices == 1.0f) {
        m_fPan[0] = 0.5f;
    } else {
        for (int i = 0; i <= m_lVoices; ++i)
            m_fPan[i] = 0.5f + (1.0f + stereoBase / 100.0f) * (float(i) / (voices - 1.0f) - 0.5f);
    }
    m_lRegionGate = static_cast<std::int32_t>(0.5f * fs);
    return clamped ? long(kClamped) : 0l;
}

long CEnsemble::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_state.Get())
        return 0;
    if (m_lNumInputs == 2)
        True_Stereo_Processing(in, out);
    else
        Core(in[0].samples, in[0].stride, in[0].samples, in[0].stride, out[0].samples, out[0].stride, nullptr, 0,
            in[0].frames, 0.0f);
    return in[0].frames;
}

namespace {
// Moves an LFO phase along by a step and back into −depth … depth.
inline float Advance(float phase, float step, float depth)
{
    phase += step;
    if (phase > depth)
        phase -= 2.0f * depth;
    return phase;
}
// A phase shifted by a number of voice steps, reduced into −depth … depth.
inline float Shifted(float phase, float shift, float depth)
{
    phase += shift;
    if (depth > 0.0f)
        while (phase > depth)
            phase -= 2.0f * depth;
    return std::fabs(phase);
}
} // namespace

void CEnsemble::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
    long outRStride, long frames, float)
{
    State* state = States();
    if (!state || !inL || !inR || !outL)
        return;
    State s = *state;
    float* line = static_cast<float*>(m_line.Get());
    const std::uint32_t mask = m_ulMask;
    const float length = static_cast<float>(m_lLineLength);
    const int top = static_cast<int>(m_lVoices);
    const bool random = m_lRandom != 0;
    for (long n = 0; n < frames; ++n) {
        const float xL = inL[n * inLStride] + 1e-10f;
        const float xR = inR[n * inRStride] + 1e-10f;
        const auto ref = static_cast<std::uint32_t>(s.writeCounter) & mask;
        line[(ref + 1) & mask] = (xL + xR) * 0.5f;
        s.lfo1 = Advance(s.lfo1, m_fLfo1Step, m_fDepth1);
        s.lfo2 = Advance(s.lfo2, m_fLfo2Step, m_fDepth2);
        float left = 0.0f, right = 0.0f;
        for (int v = top; v >= 0; --v) {
            float t1, t2;
            if (v == top) {
                t1 = std::fabs(s.lfo1);
                t2 = std::fabs(s.lfo2);
            } else {
                t1 = Shifted(s.lfo1, float(v + 1) * m_fVoiceStep1, m_fDepth1);
                t2 = Shifted(s.lfo2, float(v + 1) * m_fVoiceStep2, m_fDepth2);
            }
            double r = 0.0;
            if (random) {
                s.seed = s.seed * 1664525u + 1013904223u;
                const auto u = static_cast<std::int32_t>(s.seed);
                const double w
                    = m_dRandomGain * double(u) - m_dRandomA1 * s.bandPass1[v] - m_dRandomA2 * s.bandPass2[v];
                r = w - s.bandPass2[v] + m_dRandomOffset;
                s.bandPass2[v] = s.bandPass1[v];
                s.bandPass1[v] = w;
            }
            const float target = std::clamp(static_cast<float>(t1 + t2 + r), 0.0f, length);
            s.voiceDelay[v] += 0.001f * (target - s.voiceDelay[v]);
            float pos = static_cast<float>(ref) - s.voiceDelay[v];
            if (pos < 0.0f)
                pos += length;
            const auto i = static_cast<std::uint32_t>(pos);
            const float f = pos - static_cast<float>(i);
            const float a = line[i & mask];
            const float tap = a + f * (line[(i + 1) & mask] - a);
            const float c = 1.0f - (f - 0.5f) * (f - 0.5f);
            const float voice = c * s.lastTap[v] + 0.5f * (1.0f - c) * (s.tapBeforeLast[v] + tap);
            s.tapBeforeLast[v] = s.lastTap[v];
            s.lastTap[v] = tap;
            left += voice * m_fPan[v];
            right += voice * (1.0f - m_fPan[v]);
        }
        outL[n * outLStride] = left * m_fWet + xL * m_fDry;
        if (outR)
            outR[n * outRStride] = right * m_fWet + xR * m_fDry;
        ++s.writeCounter;
    }
    s.writeCounter &= static_cast<std::int32_t>(mask);
    *state = s;
}
