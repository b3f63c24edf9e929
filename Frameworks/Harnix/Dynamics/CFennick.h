#pragma once
// The adaptive peak limiter kernel: input gain, a hard clip at full scale, a
// raise of up to 12 dB, and every excursion above the knee reshaped 100 ms
// later by a cubic fitted to that excursion's own peak, so that the peak lands
// on full scale; then the output ceiling. Channels are never linked.
//
// The delay line and three marker buffers per channel (curve b, curve a, peak)
// carry each excursion's curve from its end back to its start position, where
// the delayed read picks it up.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GMemBlock.h"

#include <atomic>
#include <cstdint>

class CFennick : public CBasicFX {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kInput { -10.0f, 10.0f };
    static constexpr ParameterRange kGainUp { 0.0f, 12.0f };
    static constexpr ParameterRange kCeiling { -2.0f, 0.0f };

    // One channel's running state.
    struct ChannelRecord {
        float excursionPeak;
        float curvePeak;
        float curveB;
        float curveA;
        std::int32_t writePosition;
        // -1 while the excursion in progress has outlasted the delay (no curve can reach its start).
        std::int32_t excursionStart;
        std::int32_t inExcursion;
        std::int32_t curveActive;
    };
    // A curve through (k, k) with slope 1 that reaches 1 with slope 0 at the peak.
    struct Curve {
        float b;
        float a;
    };

    enum : long { kErrMemory = 1, kClampedInput = 1001, kClampedRaise = 1002, kClampedCeiling = 1003 };

    CFennick() = default;
    ~CFennick() override = default;

    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    // Input gain, raise and ceiling in dB, and the rate: 0 or the code of the last clamped argument.
    long Coefficients(float inputGain, float raise, float ceiling, float sampleRate);
    long RegionGate() const { return m_lDelay; }
    // The delay of the audio path in frames (100 ms, at most half the ring).
    long Delay() const { return m_lDelay; }
    // Display levels for the editor: each read restarts that channel's peak; 0 outside the channels.
    float GetInputLevel(long channel) { return ReadLevel(channel, false); }
    float GetOutputLevel(long channel) { return ReadLevel(channel, true); }
    bool MeterUpdated() const { return m_lMeterUpdated.load(std::memory_order_relaxed) != 0; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    static Curve CurveFor(float knee, float peak);
    static float Shape(const Curve& curve, float peak, float x);
    long RingLength() const { return m_lRingLength; }
    float Knee() const { return m_fKnee; }
    float Ceiling() const { return m_fCeiling; }

private:
    // The editor's meters, crossing from the render thread.
    struct Levels {
        std::atomic<float> inputPeak { 0.0f };
        std::atomic<float> inputLevel { 0.0f };
        std::atomic<float> outputPeak { 0.0f };
        std::atomic<float> outputLevel { 0.0f };
    };
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(m_records.Get()); }
    float* Buffer(long channel, int which) const
    {
        return static_cast<float*>(m_rings.Get()) + (channel * 4 + which) * m_lRingLength;
    }
    void ClearLevels();
    float ReadLevel(long channel, bool output);

    GMemBlock m_records;
    GMemBlock m_rings;
    std::int32_t m_lRingLength = 0;
    float m_fKnee = 1.0f;
    float m_fInputGain = 1.0f;
    float m_fRaise = 1.0f;
    float m_fCeiling = 1.0f;
    float m_fLimit = 1.0f; // the ceiling as set, before the overshoot correction
    std::int32_t m_lDelay = 0;
    Levels m_levels[2];
    std::atomic<std::int32_t> m_lMeterUpdated { 0 };
};
