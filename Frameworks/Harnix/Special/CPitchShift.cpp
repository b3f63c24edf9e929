#include "Harnix/Special/CPitchShift.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/KernelMemory.h"

#include <algorithm>
#include <cmath>
#include <utility>

using harnix::ClampArgument;

namespace {

using harnix::kGuard;
using harnix::kHighestRate;
using harnix::kLowestRate;

// The critically damped two-pole low-pass 1 / (0.6436 s + 1)², -3 dB at f.
TwoPoleFilter::Coefficients DesignTwoPole(double frequency, double rate)
{
    return TwoPoleFilter::Prepare(TwoPoleFilter::LowPass(frequency, rate, 1.2872, 0.4142));
}

// The ring read at the write counter's origin plus a head's offset, between two samples.
inline float ReadHead(const float* ring, std::uint32_t written, float offset, std::int32_t length)
{
    const auto mask = static_cast<std::uint32_t>(length - 1);
    float r = static_cast<float>(written & mask) + offset;
    const auto span = static_cast<float>(length);
    while (r < 0.0f)
        r += span;
    while (r >= span)
        r -= span;
    const auto i = static_cast<std::uint32_t>(r);
    const float a = ring[i & mask];
    return a + (ring[(i + 1) & mask] - a) * (r - static_cast<float>(i));
}

// The zero-crossing detector's step on a detector-filtered sample: the DC tracker, the level
// envelope and the polarity with hysteresis; true on an upward crossing.
struct Detector {
    float dc, envelope, polarity;
    bool Step(float filtered, float release)
    {
        const float previous = polarity;
        const float e = filtered - dc;
        dc += release * e;
        const float level = std::fabs(e);
        // The guard keeps a decaying envelope out of denormal numbers on silence.
        envelope = level > envelope ? level : envelope + release * (level - envelope + kGuard);
        if (e * polarity + 0.5f * envelope < 0.0f)
            polarity = -polarity;
        return polarity * previous < 0.0f && polarity > 0.0f;
    }
    // Writes the detector and the block's last window back into the record.
    void Keep(CPitchShift::ChannelRecord& r, float window) const
    {
        r.window = window;
        r.dcLevel = dc;
        r.envelope = envelope;
        r.polarity = r.previousPolarity = polarity;
    }
};

// The samples since the last upward crossing, which becomes this one; the counters wrap, and a
// silence of more than 2^31 samples counts as that long.
inline std::int32_t PeriodSinceLastCrossing(CPitchShift::ChannelRecord& r)
{
    const std::uint32_t elapsed = r.samples - r.lastCrossing;
    r.lastCrossing = r.samples;
    return static_cast<std::int32_t>(std::min<std::uint32_t>(elapsed, 0x7fffffffu));
}

// Moves both heads on by the step; the active one, once a window away, hands over to the other,
// which restarts at the origin while the output fades to it.
inline void AdvanceHeads(CPitchShift::ChannelRecord& r, float step, float window, float crossfadeStep)
{
    r.headA += step;
    r.headB += step;
    if (r.activeHead == 1 && std::fabs(r.headB) >= window) {
        r.headA = 0.0f;
        r.fadeStep = -crossfadeStep;
        r.activeHead = 0;
    } else if (r.activeHead == 0 && std::fabs(r.headA) >= window) {
        r.headB = 0.0f;
        r.fadeStep = crossfadeStep;
        r.activeHead = 1;
    }
    r.fade = std::clamp(r.fade + r.fadeStep, 0.0f, 1.0f);
}

// Adds a detected period to the run of periods; when the run would pass the window length, the
// run so far becomes the window: the most whole periods that fit into it.
inline void AccumulatePeriod(CPitchShift::ChannelRecord& r, std::int32_t period, std::int32_t whole, float& window)
{
    if (period > whole - r.accumulated) {
        // A run gathered under a longer Delay is cut to the present window length.
        if (r.accumulated != 0)
            window = static_cast<float>(std::min(r.accumulated, whole));
        r.accumulated = 0;
    } else {
        r.accumulated += period;
    }
}

} // namespace

long CPitchShift::BufferLengthFor(float rate)
{
    bool clamped = false;
    rate = ClampArgument(rate, kLowestRate, kHighestRate, clamped);
    // A head falling behind reaches a write lead (80 ms and a crossfade as long), a window (80 ms)
    // and half a crossfade further back; at rates where a fifth of a second rounds up to less, the
    // ring is doubled so that it never reads what has already been overwritten.
    const long reach = static_cast<long>(0.28f * rate) + 16;
    return harnix::PowerOfTwoAtLeast(std::max(static_cast<long>(0.2f * rate), reach));
}

long CPitchShift::Setup(long inputs, long outputs, float sampleRate)
{
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    const long capacity = BufferLengthFor(kHighestRate);
    kernelmemory::AllocateCleared({ { &m_records, static_cast<unsigned long>(outputs) * sizeof(ChannelRecord) },
        { &m_memory, static_cast<unsigned long>(outputs * capacity) * sizeof(float) } });
    m_lCapacity = static_cast<std::int32_t>(capacity);
    m_lBufferLength = m_lWantedLength = static_cast<std::int32_t>(BufferLengthFor(sampleRate));
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    StartRecords();
    return 0;
}

void CPitchShift::StartRecords()
{
    for (long c = 0; c < m_lNumOutputs; ++c) {
        ChannelRecord& r = Records()[c];
        r = ChannelRecord {};
        r.polarity = r.previousPolarity = 1.0f;
    }
}

long CPitchShift::Reset()
{
    if (!m_records.Get())
        return 0;
    m_lBufferLength = m_lWantedLength;
    kernelmemory::Clear({ &m_memory });
    StartRecords();
    return 0;
}

void CPitchShift::AdoptBufferLength()
{
    // A new rate: what the ring holds belongs to the old one, so the shifter starts afresh.
    Reset();
}

long CPitchShift::Coefficients(
    float mix, float semitones, float cents, float delay, float crossfade, float timing, float stereoLink, float rate)
{
    bool clamped = false;
    mix = ClampArgument(mix, kPercent, clamped);
    semitones = ClampArgument(semitones, kSemitones, clamped);
    cents = ClampArgument(cents, kCents, clamped);
    delay = ClampArgument(delay, kDelayUsed, clamped);
    crossfade = ClampArgument(crossfade, kPercent, clamped);
    timing = ClampArgument(timing, kTimingMode, clamped);
    stereoLink = ClampArgument(stereoLink, kStereoLink, clamped);
    rate = ClampArgument(rate, kLowestRate, kHighestRate, clamped);

    m_fWet = mix * 0.01f;
    m_fDry = 1.0f - m_fWet;
    const auto ratio = static_cast<float>(std::pow(2.0, (semitones + cents * 0.01f) / 12.0));
    m_fPitchStep = ratio - 1.0f;
    m_fInversePitchStep = 1.0f / ratio - 1.0f;

    const float length = rate * delay * 0.001f;
    const float fade = rate * crossfade * 0.01f * delay * 0.001f;
    m_fWindowLength = length;
    // Without a crossfade the fade jumps from one head to the other in one sample.
    m_fCrossfadeStep = fade >= 1.0f ? 1.0f / fade : 1.0f;
    m_fWriteLead = length + 10.0f + fade;
    m_fCrossfadeFraction = crossfade * 0.01f;

    m_lTimingMode = static_cast<std::int32_t>(timing);
    const std::int32_t wasInverted = m_lInvertedStereo;
    m_lInvertedStereo = stereoLink == 1.0f ? 1 : 0;

    double cutoff = 0.0;
    const std::int32_t wasPre = m_lPreFilter;
    if (ratio - 1.0f >= 0.0f) {
        m_lPreFilter = 1;
        m_lPostFilter = 0;
        cutoff = rate / (4.0 * ratio);
    } else {
        m_lPreFilter = 0;
        m_lPostFilter = 1;
        cutoff = ratio * rate / 2.0;
    }
    m_tone = DesignTwoPole(cutoff, rate);
    // The tone filter moves between the input and the output (the right channel's too when the link turns it the
    // other way): what it held was another signal.
    if ((wasPre != m_lPreFilter || wasInverted != m_lInvertedStereo) && m_records.Get())
        for (long c = 0; c < m_lNumOutputs; ++c)
            Records()[c].toneBand = Records()[c].toneLow = 0.0f;
    m_detector = DesignTwoPole(50.0, rate);
    m_fRelease = 1.0f - std::exp(-2300.0f / (40.0f * rate));
    m_lRegionGate = static_cast<std::int32_t>(rate * 0.5f);
    m_lWantedLength = static_cast<std::int32_t>(BufferLengthFor(rate));
    return clamped ? long(kClamped) : 0l;
}

float CPitchShift::PeriodWindow(float period, float step, long lead) const
{
    float window = period;
    if (step > 0.0f && window > m_fWriteLead)
        window = m_fWriteLead;
    // A long period would send a falling head past the oldest sample the ring still holds.
    const float room = static_cast<float>(m_lBufferLength - lead - 3) / (1.0f + std::fabs(step));
    return std::max(1.0f, std::min(window, room));
}

float CPitchShift::StartWindow(const ChannelRecord& r, float step, long lead) const
{
    const float window = r.window != 0.0f ? r.window : m_fWindowLength;
    // A window set under a longer Delay would read beyond the samples written since.
    return m_lTimingMode == kTimingAuto ? PeriodWindow(window, step, lead) : std::min(window, m_fWindowLength);
}

long CPitchShift::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_records.Get())
        return 0;
    if (m_lWantedLength != m_lBufferLength && m_lWantedLength <= m_lCapacity)
        AdoptBufferLength();
    if (m_lNumInputs == 2 && !m_lInvertedStereo)
        True_Stereo_Processing(in, out);
    else
        Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CPitchShift::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (!m_records.Get() || channel < 0 || channel >= m_lNumOutputs)
        return;
    ChannelRecord r = Records()[channel];
    float step = m_fPitchStep;
    bool pre = m_lPreFilter != 0;
    bool post = m_lPostFilter != 0;
    if (channel == 1 && m_lInvertedStereo) {
        step = m_fInversePitchStep;
        std::swap(pre, post);
    }
    // The write lead and window length in whole samples, the ring's length and mask.
    const auto lead = static_cast<std::int32_t>(m_fWriteLead);
    const auto whole = static_cast<std::int32_t>(m_fWindowLength);
    const std::int32_t length = m_lBufferLength;
    const auto mask = static_cast<std::uint32_t>(length - 1);
    const bool single = m_lTimingMode == kTimingAuto;
    float window = StartWindow(r, step, lead);
    float* ring = Ring(channel);
    Detector detector { r.dcLevel, r.envelope, r.polarity };

    for (long i = 0; i < frames; ++i) {
        float x = in[i * inStride] + kGuard;
        if (pre)
            x = TwoPoleFilter::Step(x, m_tone, r.toneBand, r.toneLow);
        ring[(r.written + static_cast<std::uint32_t>(lead)) & mask] = x;
        ++r.samples;

        if (detector.Step(TwoPoleFilter::Step(x, m_detector, r.detectorBand, r.detectorLow), m_fRelease)) {
            const std::int32_t period = PeriodSinceLastCrossing(r);
            if (single) {
                window = PeriodWindow(static_cast<float>(period), step, lead);
                m_fCrossfadeStep = 1.0f / (m_fCrossfadeFraction * window + 0.00001f);
                r.fadeStep = r.activeHead == 0 ? -m_fCrossfadeStep : m_fCrossfadeStep;
            } else {
                AccumulatePeriod(r, period, whole, window);
            }
        }
        AdvanceHeads(r, step, window, m_fCrossfadeStep);

        const float a = ReadHead(ring, r.written, r.headA, length);
        const float b = ReadHead(ring, r.written, r.headB, length);
        float y = m_fDry * x + m_fWet * (b * r.fade + a * (1.0f - r.fade));
        if (post)
            y = TwoPoleFilter::Step(y, m_tone, r.toneBand, r.toneLow);
        out[i * outStride] = y;
        ++r.written;
    }
    detector.Keep(r, window);
    Records()[channel] = r;
}

void CPitchShift::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride,
    float* outR, long outRStride, long frames, float)
{
    if (!m_records.Get() || m_lNumOutputs < 2)
        return;
    ChannelRecord r = Records()[0];
    float toneRBand = Records()[1].toneBand;
    float toneRLow = Records()[1].toneLow;
    const float step = m_fPitchStep;
    const bool pre = m_lPreFilter != 0;
    const bool post = m_lPostFilter != 0;
    const auto lead = static_cast<std::int32_t>(m_fWriteLead);
    const auto whole = static_cast<std::int32_t>(m_fWindowLength);
    const std::int32_t length = m_lBufferLength;
    const auto mask = static_cast<std::uint32_t>(length - 1);
    const bool single = m_lTimingMode == kTimingAuto;
    float window = StartWindow(r, step, lead);
    float* ringL = Ring(0);
    float* ringR = Ring(1);
    Detector detector { r.dcLevel, r.envelope, r.polarity };

    for (long i = 0; i < frames; ++i) {
        AdvanceHeads(r, step, window, m_fCrossfadeStep);

        float xL = inL[i * inLStride] + kGuard;
        float xR = inR[i * inRStride] + kGuard;
        if (pre) {
            xL = TwoPoleFilter::Step(xL, m_tone, r.toneBand, r.toneLow);
            xR = TwoPoleFilter::Step(xR, m_tone, toneRBand, toneRLow);
        }
        const std::uint32_t at = (r.written + static_cast<std::uint32_t>(lead)) & mask;
        ringL[at] = xL;
        ringR[at] = xR;
        ++r.samples;

        if (detector.Step(TwoPoleFilter::Step(xL + xR, m_detector, r.detectorBand, r.detectorLow), m_fRelease)) {
            const std::int32_t period = PeriodSinceLastCrossing(r);
            if (single) {
                window = PeriodWindow(static_cast<float>(period), step, lead);
            } else {
                AccumulatePeriod(r, period, whole, window);
            }
        }

        const float wet = 1.0f - r.fade;
        float yL = m_fDry * xL
            + m_fWet
                * (ReadHead(ringL, r.written, r.headB, length) * r.fade
                    + ReadHead(ringL, r.written, r.headA, length) * wet);
        float yR = m_fDry * xR
            + m_fWet
                * (ReadHead(ringR, r.written, r.headB, length) * r.fade
                    + ReadHead(ringR, r.written, r.headA, length) * wet);
        if (post) {
            yL = TwoPoleFilter::Step(yL, m_tone, r.toneBand, r.toneLow);
            yR = TwoPoleFilter::Step(yR, m_tone, toneRBand, toneRLow);
        }
        outL[i * outLStride] = yL;
        outR[i * outRStride] = yR;
        ++r.written;
    }
    detector.Keep(r, window);
    Records()[0] = r;
    Records()[1].toneBand = toneRBand;
    Records()[1].toneLow = toneRLow;
}
