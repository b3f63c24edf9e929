#pragma once
// The envelope shaper kernel: a fast and a slow envelope of the signal; while
// the fast one rises (an attack) or falls (a release) above the threshold,
// their ratio raises or softens the sound by the weight of that phase. The
// audio is delayed by the look-ahead, so the gain meets the transient in time.
// Stereo shapes both channels with one envelope.
#include "Harnix/CBasicFX.h"
#include "Strennic/GMemBlock.h"

#include <cstdint>

class CTorvelle : public CBasicFX {
public:
    struct ChannelRecord {
        std::int32_t position;
        float slowEnvelope;
        float fastEnvelope;
        float gain;
    };
    static_assert(sizeof(ChannelRecord) == 4 * 4);

    enum : long { kErrInputs = -1001, kErrOutputs = -1002, kErrMemory = 1, kClamped = 1005 };

    CTorvelle() = default;
    ~CTorvelle() override = default;

    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    // Times in ms, gains in percent (-100 … 100), threshold and output in dB, look-ahead in ms.
    long Coefficients(float attackTime, float releaseTime, float attackGain, float releaseGain, float threshold,
        float lookahead, float outputLevel, float sampleRate);
    long RegionGate() const { return m_lRegionGate; }
    // The delay of the audio path in frames.
    long Lookahead() const { return m_lLookahead; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float) override;
    using CBasicFX::Core;

    const ChannelRecord* Record(long channel) const
    {
        return channel >= 0 && channel < m_lNumInputs ? &Records()[channel] : nullptr;
    }
    long RingLength() const { return m_lRingLength; }
    float GainSmoothing() const { return m_fGainSmoothing; }

private:
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(m_records.Get()); }
    float* Ring(long channel) const { return static_cast<float*>(m_rings.Get()) + channel * m_lRingLength; }
    template <int Channels>
    void Run(
        float* const* in, const long* inStride, float* const* out, const long* outStride, long frames, long channel);

    GMemBlock m_records;
    GMemBlock m_rings;
    std::int32_t m_lRingLength = 0;
    float m_fAttack = 1.0f;
    float m_fRelease = 1.0f;
    float m_fFast = 1.0f;
    float m_fGainSmoothing = 1.0f;
    std::int32_t m_lLookahead = 0;
    std::int32_t m_lAttackBoost = 0;
    float m_fAttackWeight = 0.0f;
    float m_fAttackRest = 1.0f;
    std::int32_t m_lReleaseCut = 1;
    float m_fReleaseWeight = 0.0f;
    float m_fReleaseRest = 1.0f;
    float m_fThreshold = 0.0f;
    float m_fOutputGain = 1.0f;
    std::int32_t m_lRegionGate = 0;
};
