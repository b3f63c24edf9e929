#pragma once
// The look-ahead peak limiter kernel: input gain, a detector that holds peaks
// and falls back over 160 ms, a gain that reaches its target within the
// look-ahead and recovers with the release, an optional soft knee, and a hard
// clip at the output level (at most 0.999). The audio is delayed by the
// look-ahead, the detector is not. The lowest gain of each block goes to a
// gain-reduction meter.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/Dynamics/CDspMeter.h"
#include "Harnix/Dynamics/CLookaheadKernel.h"

#include <cstdint>

class CLimiter : public CLookaheadKernel<CLimiter> {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kGain { -20.0f, 20.0f };
    static constexpr ParameterRange kLookahead { 0.0f, 10.0f };
    static constexpr ParameterRange kRelease { 2.0f, 2000.0f };
    static constexpr ParameterRange kOutputLevel { -10.0f, 1.0f };
    // Where the kernel takes more than the controls offer: gains to +100 dB, look-aheads to 50 ms
    // (its ring holds 50 ms at the highest rate), releases from 0 ms and output levels of ±100 dB.
    static constexpr ParameterRange kGainAccepted { -20.0f, 100.0f };
    static constexpr ParameterRange kLookaheadAccepted { 0.0f, 50.0f };
    static constexpr ParameterRange kReleaseAccepted { 0.0f, 2000.0f };
    static constexpr ParameterRange kOutputLevelAccepted { -100.0f, 100.0f };
    static_assert(Contains(kGainAccepted, kGain) && Contains(kLookaheadAccepted, kLookahead)
        && Contains(kReleaseAccepted, kRelease) && Contains(kOutputLevelAccepted, kOutputLevel));

    // One channel's running state; the stereo core keeps its in channel 0's record.
    struct ChannelRecord {
        float envelope;
        float gain;
        std::int32_t position;
    };
    static_assert(sizeof(ChannelRecord) == 3 * 4);

    enum : long { kClamped = 1005 };

    CLimiter();
    ~CLimiter() override = default;

    long Setup(long inputs, long outputs, float sampleRate);
    // Kept for the family's shape; the limiter has no side chain.
    void SetKeyInput(long keyInput) { m_lKeyInput = static_cast<std::int32_t>(keyInput); }
    long Reset();
    // Gain (dB), look-ahead (ms), soft knee (on when exactly 1), release (ms), output level (dB) and
    // the sample rate. Answers kClamped when an argument was out of range.
    long Coefficients(float gain, float lookahead, float softKnee, float release, float outputLevel, float sampleRate);
    long GetGainReduction() { return m_Meter.GetDisplay(); }

    float ClipLevel() const { return m_fClipLevel; }
    const ChannelRecord* Record(long channel) const
    {
        return channel >= 0 && channel < m_lNumInputs ? &Records()[channel] : nullptr;
    }
    CDspMeter& Meter() { return m_Meter; }

private:
    friend class CLookaheadKernel<CLimiter>;
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(RecordMemory()); }
    template <int Channels>
    void Run(
        float* const* in, const long* inStride, float* const* out, const long* outStride, long frames, long channel);

    float m_fInputGain = 1.0f;
    float m_fOutputGain = 1.0f;
    float m_fAttack = 1.0f;
    float m_fRelease = 1.0f;
    float m_fEnvelope = 1.0f;
    float m_fDetectorScale = 1.0f;
    float m_fClipLevel = 0.999f;
    std::int32_t m_lSoftKnee = 0;
    CDspMeter m_Meter;
};
