#pragma once
// The de-esser kernel: per channel, a band-pass detector compares the level of
// the sibilant band with the level of the whole signal, and while the band
// dominates a band cut at the suppression frequency is faded in. Channels are
// independent; there is no side chain.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/Dynamics/DeEsserFilters.h"
#include "Strennic/Core/GMemBlock.h"

#include <atomic>
#include <cstdint>

class CDeEsser : public CBasicFX {
public:
    // One channel's running state.
    struct ChannelRecord {
        float detector1a;
        float detector1b;
        float detector2a;
        float detector2b;
        float cut1a;
        float cut1b;
        float cut2a;
        float cut2b;
        float inputEnvelope;
        float bandEnvelope;
        float activity; // 0 … 1: how far the cut is faded in
        std::int32_t active;
    };
    static_assert(sizeof(ChannelRecord) == 12 * 4);

    long Setup(long inputs, long outputs);
    long Reset();
    // Suppression (dB), sensitivity (%), suppression and detector frequencies (Hz), smoothing (ms),
    // monitor (0 off, 1 detector, 2 suppress always, 3 activity) and the sample rate.
    long Coefficients(float suppression, float sensitivity, float suppressionFrequency, float detectorFrequency,
        float smoothing, float monitor, float sampleRate);
    // 1 while any channel's band dominates; read by the editor's idle tick.
    long GetActivity() const { return m_activeChannels.load(std::memory_order_relaxed) != 0 ? 1 : 0; }
    float GetResponse(long which, float sinW, float sin2W, float cosW, float cos2W) const
    {
        return m_filters.Response(which, sinW, sin2W, cosW, cos2W);
    }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    const ChannelRecord* Record(long channel) const
    {
        return channel >= 0 && channel < m_lNumInputs ? &Records()[channel] : nullptr;
    }
    const DeEsserFilters& Filters() const { return m_filters; }

private:
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(m_records.Get()); }

    GMemBlock m_records;
    DeEsserFilters m_filters;
    // Bit c set while channel c is active.
    std::atomic<std::uint32_t> m_activeChannels { 0 };
};
