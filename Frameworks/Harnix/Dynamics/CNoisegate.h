#pragma once
// The gate kernel of the Noise Gate and the Varnet Gate: a downward gate (or,
// with a positive reduction, a ducker) with hysteresis, hold, look-ahead, a
// filtered side chain and a side-chain monitor.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/TwoPoleFilter.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>

class CNoisegate : public CBasicFX {
public:
    // The controllers' ranges, which the gates' rows offer and Coefficients clamps to.
    static constexpr ParameterRange kThreshold { -100.0f, 0.0f };
    static constexpr ParameterRange kHysteresis { -20.0f, 0.0f };
    static constexpr ParameterRange kReduction { -100.0f, 20.0f };
    static constexpr ParameterRange kAttack { 0.0f, 100.0f };
    static constexpr ParameterRange kHold { 0.0f, 1000.0f };
    static constexpr ParameterRange kRelease { 0.0f, 300.0f };
    static constexpr ParameterRange kKeyHighCut { 200.0f, 20000.0f };
    static constexpr ParameterRange kKeyLowCut { 20.0f, 10000.0f };
    static constexpr ParameterRange kLookahead { 0.0f, 20.0f };
    // Where the kernel takes more than the controls offer: a hysteresis to -100 dB, a reduction of
    // ±120 dB, and key filters anywhere from 20 Hz to 20 kHz (20000 Hz turns the low-pass off, 20 Hz
    // the high-pass, as the Varnet Gate's fixed settings do).
    static constexpr ParameterRange kHysteresisAccepted { -100.0f, 0.0f };
    static constexpr ParameterRange kReductionAccepted { -120.0f, 120.0f };
    static constexpr ParameterRange kKeyCutAccepted { 20.0f, 20000.0f };
    static_assert(Contains(kHysteresisAccepted, kHysteresis) && Contains(kReductionAccepted, kReduction)
        && Contains(kKeyCutAccepted, kKeyHighCut) && Contains(kKeyCutAccepted, kKeyLowCut));

    // One channel's running state; the stereo cores keep theirs in channel 0's record.
    struct ChannelRecord {
        float envelope;
        float gain;
        std::int32_t open;
        float coefficient;
        float target;
        std::int32_t holdCounter;
        // The key filters' band and low states (TwoPoleFilter).
        float lowPassBand;
        float lowPassLow;
        float highPassBand;
        float highPassLow;
        std::uint32_t ringPosition;
        std::int32_t holding;
        float threshold;
    };
    static_assert(sizeof(ChannelRecord) == 13 * 4);

    CNoisegate() = default;
    ~CNoisegate() override = default;

    long Setup(long inputs, long outputs, float sampleRate);
    void SetKeyInput(long keyInput) { m_lKeyInput = static_cast<std::int32_t>(keyInput); }
    long Reset();
    // Threshold, hysteresis and reduction in dB; attack, hold, release and look-ahead in ms;
    // the key filters in Hz; monitor 0 or 1. Answers kClamped when an argument was out of range.
    virtual long Coefficients(float threshold, float hysteresis, float reduction, float attack, float hold,
        float release, float keyHighCut, float keyLowCut, float lookahead, float monitor, float sampleRate);
    long RegionGate() const { return m_lRegionGate; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    void Core(float* in, long inStride, float* out, long outStride, float* key, long keyStride, long frames, float,
        long channel) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, float* keyL, long keyLStride, float* keyR, long keyRStride, long frames, float) override;
    using CBasicFX::Core;

    long RingLength() const { return m_lRingLength; }
    const ChannelRecord* Record(long channel) const
    {
        return channel >= 0 && channel < m_lNumInputs ? &Records()[channel] : nullptr;
    }

private:
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(m_records.Get()); }
    float* Ring(long channel) const { return static_cast<float*>(m_rings.Get()) + channel * m_lRingLength; }
    // One block of one channel (or of both, sharing record 0); the key is absent for a self-keyed gate.
    template <int Channels, bool Keyed>
    void Run(float* const* in, const long* inStride, float* const* out, const long* outStride, const float* keyL,
        long keyLStride, const float* keyR, long keyRStride, long frames, long channel);

    GMemBlock m_records;
    GMemBlock m_rings;
    std::int32_t m_lRingLength = 0;
    std::uint32_t m_ulRingMask = 0;

    TwoPoleFilter::Coefficients m_keyHighPass;
    TwoPoleFilter::Coefficients m_keyLowPass;
    float m_fOpenThreshold = 1.0f;
    float m_fCloseThreshold = 1.0f;
    float m_fAttack = 1.0f;
    float m_fRelease = 1.0f;
    float m_fClosedGain = 1.0f;
    float m_fOpenGain = 1.0f;
    std::int32_t m_lHoldLength = 1;
    std::int32_t m_lLookahead = 0;
    std::int32_t m_lRegionGate = 0;
    std::int32_t m_lLookaheadOn = 0;
    std::int32_t m_lMonitorOn = 0;
    std::int32_t m_lLowPassOn = 0;
    std::int32_t m_lHighPassOn = 0;
    std::int32_t m_lThresholdsChanged = 0;
    // The clamped threshold, hysteresis and reduction of the previous call: far out, so the first call counts as a
    // change.
    float m_fLastThreshold = 100000.0f;
    float m_fLastHysteresis = 100000.0f;
    float m_fLastReduction = 100000.0f;
};
