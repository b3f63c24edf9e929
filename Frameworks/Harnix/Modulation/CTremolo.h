#pragma once
// The Tremolo's kernel: per channel, a gain curve that sits at full level for
// the symmetry share of each cycle and moves towards 1 − depth for the rest,
// along exponential segments whose speed the smoothing sets, softened by a
// 25 Hz one-pole. Channel 1 runs a phase offset behind channel 0; at 180° it
// is the exact complement. A negative rate runs the cycle in tempo sync.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>
#include <memory>

class CLfoSync;

class CTremolo : public CBasicFX {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kPercent { 0.0f, 100.0f }; // Depth, Symmetry, Smoothing
    static constexpr ParameterRange kRate { 0.0f, 10.0f };
    static constexpr ParameterRange kStereoPhase { -180.0f, 180.0f };
    // Where the kernel takes more than the control offers: a negative rate picks a tempo-synced
    // note (-1 … -35, the sync mode of the kernel), a free rate goes to 20 Hz, and a stereo phase
    // to 360 degrees.
    static constexpr ParameterRange kRateAccepted { -35.0f, 20.0f };
    static constexpr ParameterRange kStereoPhaseAccepted { -180.0f, 360.0f };
    static_assert(Contains(kRateAccepted, kRate) && Contains(kStereoPhaseAccepted, kStereoPhase));

    // One channel's running state.
    struct ChannelState {
        float phase; // cycles, 0 … 1
        float segment; // the unsmoothed gain reduction
        float smoothed; // the gain reduction after the 25 Hz smoothing
    };
    // The four segment coefficients of a cycle of T milliseconds (smoothing share) at a rate.
    struct Segments {
        float fall[2];
        float rise[2];
    };

    CTremolo();
    ~CTremolo() override;

    long Setup(long inputs, long outputs);
    long Reset();
    // Depth, symmetry and smoothing in %, rate in Hz (below 0: a sync note index), stereo
    // phase in degrees. Answers kClamped when an argument was out of range.
    virtual long Coefficients(
        float depth, float rate, float symmetry, float smoothing, float stereoPhase, float sampleRate);
    long RegionGate() const { return m_lRegionGate; }
    long GetSrc() const { return m_lNumInputs; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    const ChannelState* State(long channel) const
    {
        return channel >= 0 && channel < m_lNumOutputs && m_state.Get() ? &States()[channel] : nullptr;
    }
    float Symmetry(long channel) const { return m_fSymmetry[channel & 1]; }
    float ChannelPhaseOffset() const { return m_fPhaseOffset; }
    float PhaseIncrement() const { return m_fPhaseIncrement; }
    const Segments& SegmentCoefficients() const { return m_segments; }
    bool TempoSync() const { return m_lTempoSync != 0; }

    // The segment coefficients of a cycle whose smoothing share lasts T ms, at a rate in Hz
    // (the editor draws its curve with a rate of points per second).
    static Segments SegmentsFor(float cycleMs, const float symmetry[2], float rate);
    // The phase offset of a stereo phase in degrees over a channel count, and the mirrored
    // symmetry when it makes channel 1 the complement of channel 0.
    static float PhaseOffset(float stereoPhase, long channels);
    static void Complement(float symmetry, float& offset, float mirrored[2]);

private:
    ChannelState* States() const { return static_cast<ChannelState*>(m_state.Get()); }

    GMemBlock m_state;
    float m_fDepth = 0.0f;
    float m_fPhaseIncrement = 0.0f;
    float m_fSymmetry[2] = { 0.0f, 0.0f };
    float m_fSmoothing = 0.0f;
    Segments m_segments {};
    float m_fPhaseOffset = 0.0f;
    float m_fSampleRate = harnix::kDefaultRate;
    float m_fSmoothingTime = 0.0f;
    std::int32_t m_lRegionGate = 0;
    std::unique_ptr<CLfoSync> m_lfo;
    std::int32_t m_lTempoSync = 0;
};
