#pragma once
// The envelope shaper kernel: a fast and a slow envelope of the signal; while
// the fast one rises (an attack) or falls (a release) above the threshold,
// their ratio raises or softens the sound by the weight of that phase. The
// audio is delayed by the look-ahead, so the gain meets the transient in time.
// Stereo shapes both channels with one envelope.
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/Dynamics/CLookaheadKernel.h"

#include <cstdint>

class CTorvelle : public CLookaheadKernel<CTorvelle> {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kAttackTime { 0.0f, 200.0f };
    static constexpr ParameterRange kReleaseTime { 2.0f, 2000.0f };
    static constexpr ParameterRange kShapeGain { -100.0f, 100.0f }; // Attack and Release Gain
    static constexpr ParameterRange kThreshold { -100.0f, 0.0f };
    static constexpr ParameterRange kLookahead { 0.0f, 100.0f };
    static constexpr ParameterRange kOutputLevel { -20.0f, 20.0f };

    struct ChannelRecord {
        std::int32_t position;
        float slowEnvelope;
        float fastEnvelope;
        float gain;
    };
    static_assert(sizeof(ChannelRecord) == 4 * 4);

    enum : long { kClamped = 1005 };

    CTorvelle() = default;
    ~CTorvelle() override = default;

    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    // Times in ms, gains in percent (-100 … 100), threshold and output in dB, look-ahead in ms.
    long Coefficients(float attackTime, float releaseTime, float attackGain, float releaseGain, float threshold,
        float lookahead, float outputLevel, float sampleRate);

    const ChannelRecord* Record(long channel) const
    {
        return channel >= 0 && channel < m_lNumInputs ? &Records()[channel] : nullptr;
    }
    float GainSmoothing() const { return m_fGainSmoothing; }

private:
    friend class CLookaheadKernel<CTorvelle>;
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(RecordMemory()); }
    template <int Channels>
    void Run(
        float* const* in, const long* inStride, float* const* out, const long* outStride, long frames, long channel);

    float m_fAttack = 1.0f;
    float m_fRelease = 1.0f;
    float m_fFast = 1.0f;
    float m_fGainSmoothing = 1.0f;
    std::int32_t m_lAttackBoost = 0;
    float m_fAttackWeight = 0.0f;
    float m_fAttackRest = 1.0f;
    std::int32_t m_lReleaseCut = 1;
    float m_fReleaseWeight = 0.0f;
    float m_fReleaseRest = 1.0f;
    float m_fThreshold = 0.0f;
    float m_fOutputGain = 1.0f;
};
