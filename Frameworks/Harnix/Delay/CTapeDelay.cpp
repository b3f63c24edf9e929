#include "Harnix/Delay/CTapeDelay.h"

#include "Harnix/KernelMath.h"
#include "Strennic/GSysMemoryException.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

using harnix::ClampArgument;
using harnix::SoftSaturate;

using harnix::kTwoPi;

std::int32_t TapeLineLengthFor(float rate) { return static_cast<std::int32_t>(2.0f * rate); }

} // namespace

long CTapeDelay::Setup(long inputs, long outputs, float sampleRate)
{
    long status = 0;
    if (inputs != 1 && inputs != 2)
        status = kErrInputs;
    else if (outputs != inputs)
        status = kErrOutputs;
    m_states.clear();
    for (auto& line : m_lines)
        std::vector<float>().swap(line);
    m_lNumInputs = 0;
    m_lNumOutputs = 0;
    m_lTempoMode = 0;
    m_lRegionGate = 0;
    if (status != 0)
        return status;
    try {
        m_states.assign(static_cast<std::size_t>(inputs), ChannelState {});
        for (long c = 0; c < outputs; ++c)
            m_lines[c].assign(static_cast<std::size_t>(TapeLineLengthFor(kHighestRate)), 0.0f);
    } catch (const std::bad_alloc&) {
        m_states.clear();
        throw GSysMemoryException();
    }
    bool ignored = false;
    m_lLength = TapeLineLengthFor(ClampArgument(sampleRate, 11000.0f, kHighestRate, ignored));
    m_lLengthWanted = m_lLength;
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CTapeDelay::Reset()
{
    std::fill(m_states.begin(), m_states.end(), ChannelState {});
    // Only the part a line runs in was ever written; the rest stays as Setup left it.
    const auto used = static_cast<std::size_t>(std::max(m_lLength, m_lLengthWanted));
    for (auto& line : m_lines)
        std::fill(line.begin(), line.begin() + static_cast<long>(std::min(used, line.size())), 0.0f);
    return 0;
}

long CTapeDelay::Coefficients(const Settings& s)
{
    return Coefficients(s.mix, s.coarse, s.fine, s.feedback, s.highCut, s.lowCut, s.delayUnit, s.smooth, s.flutterRate,
        s.flutterIntensity, s.speed, s.lfoIntensity, s.freeze, s.sampleRate);
}

long CTapeDelay::Coefficients(float mix, float coarse, float fine, float feedback, float highCut, float lowCut,
    float delayUnit, float smooth, float flutterRate, float flutterIntensity, float speed, float lfoIntensity,
    float freeze, float sampleRate)
{
    bool clamped = false;
    mix = ClampArgument(mix, 0.0f, 100.0f, clamped);
    feedback = ClampArgument(feedback, -99.0f, 99.0f, clamped);
    highCut = ClampArgument(highCut, 20.0f, 20000.0f, clamped);
    lowCut = ClampArgument(lowCut, 20.0f, 20000.0f, clamped);
    delayUnit = ClampArgument(delayUnit, 0.0f, 1.0f, clamped);
    smooth = ClampArgument(smooth, 0.0f, 1000.0f, clamped);
    flutterRate = ClampArgument(flutterRate, 0.0f, 100.0f, clamped);
    flutterIntensity = ClampArgument(flutterIntensity, 0.0f, 100.0f, clamped);
    speed = ClampArgument(speed, 0.0f, 100.0f, clamped);
    lfoIntensity = ClampArgument(lfoIntensity, 0.0f, 100.0f, clamped);
    const float rate = ClampArgument(sampleRate, 11000.0f, kHighestRate, clamped);

    m_lTempoMode = delayUnit != 0.0f;
    if (!m_lTempoMode) {
        coarse = ClampArgument(coarse, 0.0f, 1250.0f, clamped);
        fine = ClampArgument(fine, 0.0f, 10.0f, clamped);
    } else {
        // A tempo figure is divided by the tempo later; it only has to be a number that fits.
        coarse = ClampArgument(coarse, 0.0f, 1e6f, clamped);
        fine = ClampArgument(fine, 0.0f, 1e6f, clamped);
    }

    m_fWet = mix * 0.01f;
    m_fDry = 1.0f - m_fWet;
    m_lDelayFigure = static_cast<std::int32_t>(rate * 0.001f * (coarse + fine));
    m_fFeedback = feedback * feedback * feedback * 0.000004f;
    m_fSmoothing = harnix::TimeCoefficient(smooth, rate);
    m_lFlutterPeriod = flutterRate == 0.0f ? kNever : static_cast<std::int32_t>(rate / flutterRate);
    m_fFlutterScale = 2.0f * (flutterIntensity * 4.656613e-10f);
    m_fIncrement = 2.0f * speed / rate;
    m_fDepth = lfoIntensity * 5.0f;

    const double bandwidth = std::max(std::fabs(double(highCut) - double(lowCut)), 10.0);
    const double centre = std::sqrt(double(highCut) * double(lowCut));
    const double r = 1.0 - 0.5 * (bandwidth * kTwoPi / rate);
    const double a2 = r * r;
    m_fA2 = static_cast<float>(a2);
    m_fG = static_cast<float>((1.0 - a2) * 0.5);
    m_fA1 = static_cast<float>(-(a2 + 1.0) * std::cos(centre * kTwoPi / rate));

    m_fFreezeTarget = freeze == 0.0f ? 0.0f : 1.0f;
    m_lRegionGate = feedback == 0.0f ? 2 * m_lDelayFigure : kNever;
    m_lLengthWanted = TapeLineLengthFor(rate);
    return clamped ? long(kClamped) : 0l;
}

void CTapeDelay::AdoptLength()
{
    // A new rate: the line's time span changes, so what it holds no longer fits; start it empty.
    m_lLength = m_lLengthWanted;
    Reset();
}

long CTapeDelay::OnProcess(SDXfer* in, SDXfer* out)
{
    if (m_states.empty())
        return 0;
    if (m_lLengthWanted != m_lLength && m_lLengthWanted > 1
        && m_lLengthWanted <= static_cast<std::int32_t>(m_lines[0].size()))
        AdoptLength();
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CTapeDelay::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (channel < 0 || channel >= m_lNumOutputs || !in || !out)
        return;
    ChannelState s = m_states[static_cast<std::size_t>(channel)];
    float* b = m_lines[channel].data();
    const std::int32_t length = m_lLength;
    const float last = static_cast<float>(length);

    float base = static_cast<float>(m_lDelayFigure);
    if (m_lTempoMode) {
        const float tempo = m_fTempo > 0.0f && m_fTempo < 1e6f ? m_fTempo : 120.0f;
        base /= tempo;
    }
    base = std::clamp(base, 1.0f, last - 1.0f);
    const float k = s.blockCounter == 0 ? 1.0f : m_fSmoothing;
    if (s.blockCounter < kNever)
        ++s.blockCounter;
    // A write index from a longer line than the one running now starts over.
    if (s.writeIndex >= length || s.writeIndex < 0)
        s.writeIndex = 0;

    const float z0 = m_fFreezeTarget;
    for (long n = 0; n < frames; ++n) {
        if (s.flutterCounter < m_lFlutterPeriod) {
            ++s.flutterCounter;
        } else {
            s.randomState = s.randomState * 1664525u + 1013904223u;
            s.flutterOffset = static_cast<float>(static_cast<std::int32_t>(s.randomState)) * m_fFlutterScale;
            s.flutterCounter = 0;
        }
        s.phase += m_fIncrement;
        if (s.phase > 1.0f)
            s.phase -= 2.0f;
        const float lfo = std::fabs(s.phase * m_fDepth);

        const float target = base + s.flutterOffset + lfo;
        s.smoothedDelay += k * (target - s.smoothedDelay);
        // Written so that a delay that is no number lands on 1.
        s.smoothedDelay = s.smoothedDelay >= 1.0f ? (s.smoothedDelay <= last ? s.smoothedDelay : last) : 1.0f;

        float p = static_cast<float>(s.writeIndex) - s.smoothedDelay;
        if (p < 0.0f)
            p += last;
        if (p >= last)
            p -= last;
        std::int32_t i = static_cast<std::int32_t>(p);
        if (i >= length)
            i = length - 1;
        const std::int32_t j = i == length - 1 ? 0 : i + 1;
        const float x = b[i] + (p - static_cast<float>(i)) * (b[j] - b[i]);

        s.freeze1 += (z0 - s.freeze1) * 0.0001f;
        s.freeze2 += (s.freeze1 - s.freeze2) * 0.0001f;
        const float z = s.freeze2;

        const float saturated = SoftSaturate(x);
        const float u = in[n * inStride] + 1e-10f;
        const float w = m_fG * saturated - m_fA1 * s.w1 - m_fA2 * s.w2;
        const float e = w - s.w2;
        s.w2 = s.w1;
        s.w1 = w;
        const float v = e * (1.0f - z) + x * z;
        b[s.writeIndex] = u * (1.0f - z) + v * (m_fFeedback * (1.0f - z) + z);
        out[n * outStride] = m_fDry * u + m_fWet * v;
        if (++s.writeIndex >= length)
            s.writeIndex = 0;
    }
    m_states[static_cast<std::size_t>(channel)] = s;
}
