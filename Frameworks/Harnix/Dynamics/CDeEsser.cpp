/*
 * Compares the envelope of a filtered band with that of the whole signal and fades a band cut in
 * while the band is the larger. Setup allocates one record per channel, without which OnProcess
 * does nothing, and Coefficients fills the filter set that all channels share. Core carries its
 * channel's record through the block and then publishes whether the channel is active in an atomic
 * bit mask, which GetActivity can read from another thread.
 */
#include "Harnix/Dynamics/CDeEsser.h"

#include "Harnix/Dynamics/DynamicsMath.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <cmath>
#include <cstring>

namespace {

// Two equal band-pass sections with the numerator 1 − z⁻², the gain already applied to x.
inline float TwoSections(float x, float a1, float a2, float& s1a, float& s1b, float& s2a, float& s2b)
{
    // s1a and s1b hold the last two values of w. The numerator needs the older one, so y is taken
    // before the shift below overwrites it.
    float w = x - a1 * s1a - a2 * s1b;
    const float y = w - s1b;
    s1b = s1a;
    s1a = w;
    w = y - a1 * s2a - a2 * s2b;
    const float out = w - s2b;
    s2b = s2a;
    s2a = w;
    return out;
}

} // namespace

long CDeEsser::Setup(long inputs, long outputs)
{
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    if (!m_records.Allocate(static_cast<unsigned long>(inputs) * sizeof(ChannelRecord), true))
        throw GSysMemoryException();
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    m_activeChannels.store(0);
    return 0;
}

// Clears filter memories, envelopes and activity but keeps the coefficients.
long CDeEsser::Reset()
{
    if (m_records.Get())
        std::memset(m_records.Get(), 0, m_records.GetSize());
    m_activeChannels.store(0);
    return 0;
}

long CDeEsser::Coefficients(float suppression, float sensitivity, float suppressionFrequency, float detectorFrequency,
    float smoothing, float monitor, float sampleRate)
{
    return m_filters.Set(
               suppression, sensitivity, suppressionFrequency, detectorFrequency, smoothing, monitor, sampleRate)
        ? long(kClamped)
        : 0l;
}

long CDeEsser::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_records.Get())
        return 0;
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CDeEsser::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (!in || !out || channel < 0 || channel >= m_lNumInputs || frames <= 0)
        return;
    // The loop works on a copy, which is stored once after the last frame.
    ChannelRecord r = Records()[channel];
    const DeEsserFilters& f = m_filters;
    const float env = f.envelopeCoefficient;
    const float smooth = f.smoothingCoefficient;
    for (long i = 0; i < frames; ++i) {
        const float x = in[i * inStride] + harnix::kGuard;

        // Both filters run on every sample, active or not, so the cut's memory is current when it
        // fades in.
        const float d = TwoSections(f.detectorInputGain * x, f.detectorA1, f.detectorA2, r.detector1a, r.detector1b,
            r.detector2a, r.detector2b);
        const float e = TwoSections(f.cutInputGain * x, f.cutA1, f.cutA2, r.cut1a, r.cut1b, r.cut2a, r.cut2b);

        // Both envelopes rise at once and fall with the same coefficient, so neither gains an
        // advantage from its timing.
        const float level = std::fabs(x);
        if (level > r.inputEnvelope)
            r.inputEnvelope = level;
        else
            r.inputEnvelope += env * (level - r.inputEnvelope);
        const float band = std::fabs(d);
        if (band > r.bandEnvelope)
            r.bandEnvelope = band;
        else
            r.bandEnvelope += env * (band - r.bandEnvelope);

        // Equal envelopes count as inactive. With a smoothing coefficient of 0.1, activity climbs
        // from 0 to 0.1, then 0.19, nearing 1 without passing it.
        if (r.bandEnvelope > r.inputEnvelope) {
            r.activity += smooth * (1.0f - r.activity);
            r.active = 1;
        } else {
            r.activity -= smooth * r.activity;
            r.active = 0;
        }
        // The forced value is stored in the record, so the cut fades out from full when this mode
        // ends; the active flag still follows the detector.
        if (f.monitor == DeEsserFilters::kMonitorSuppress)
            r.activity = 1.0f;

        // e carries the factor g − 1, so full activity applies the whole cut.
        float output = x + e * r.activity;
        if (f.monitor == DeEsserFilters::kMonitorDetector)
            output = d * f.monitorGain;
        else if (f.monitor == DeEsserFilters::kMonitorActivity)
            output *= r.activity;
        out[i * outStride] = output;
    }
    Records()[channel] = r;
    // Each channel changes its own bit only, atomically, so channels cannot overwrite each other's
    // flag. Relaxed order is enough as no other data depends on it.
    const std::uint32_t bit = 1u << channel;
    if (r.active)
        m_activeChannels.fetch_or(bit, std::memory_order_relaxed);
    else
        m_activeChannels.fetch_and(~bit, std::memory_order_relaxed);
}
