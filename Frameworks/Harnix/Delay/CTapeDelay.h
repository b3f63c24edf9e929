#pragma once
// The tape delay kernel: per channel an echo of up to two seconds whose time is
// given in milliseconds or, in tempo mode, as a figure divided by the tempo;
// the echo is saturated and band-passed before it is fed back, its time wanders
// with random flutter and a triangle oscillator and glides to new values, and a
// freeze switch turns the line into a loop that no longer records. The
// band-pass runs as a trapezoidal state-variable section (TwoPoleFilter), so
// new cut frequencies go on from the echo it holds.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/KernelMemory.h"
#include "Harnix/DSP/TwoPoleFilter.h"

#include <cstdint>
#include <vector>

class CTapeDelay : public CBasicFX {
public:
    // One channel's running state; Reset zeroes it.
    struct ChannelState {
        // The band-pass's band and low states.
        float band;
        float low;
        float smoothedDelay;
        float flutterOffset;
        float phase;
        float freeze1;
        float freeze2;
        std::int32_t writeIndex;
        std::uint32_t randomState;
        std::int32_t flutterCounter;
        std::int32_t blockCounter;
    };

    // The arguments of Coefficients, in its order.
    struct Settings {
        float mix = 50.0f;
        float coarse = 200.0f;
        float fine = 0.0f;
        float feedback = 30.0f;
        float highCut = 4000.0f;
        float lowCut = 400.0f;
        float delayUnit = 0.0f;
        float smooth = 40.0f;
        float flutterRate = 0.0f;
        float flutterIntensity = 0.0f;
        float speed = 0.2f;
        float lfoIntensity = 0.0f;
        float freeze = 0.0f;
        float sampleRate = harnix::kDefaultRate;
    };

    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kMix { 0.0f, 100.0f };
    static constexpr ParameterRange kCoarse { 0.0f, 1250.0f };
    static constexpr ParameterRange kFine { 0.0f, 10.0f };
    static constexpr ParameterRange kFeedback { 0.0f, 99.0f };
    static constexpr ParameterRange kCut { 20.0f, 20000.0f };
    static constexpr ParameterRange kSmooth { 0.0f, 1000.0f };
    static constexpr ParameterRange kModulationRate { 0.0f, 10.0f }; // Flutter Rate and Speed LFO
    static constexpr ParameterRange kIntensity { 0.0f, 100.0f }; // Flutter and LFO intensity
    // Where the kernel takes more than the controls offer: a feedback of either sign (a negative one
    // inverts each echo), and flutter and LFO rates to 100 Hz, which a caller of the kernel uses to
    // hear many periods in a short run.
    static constexpr ParameterRange kFeedbackAccepted { -kFeedback.maximum, kFeedback.maximum };
    static constexpr ParameterRange kModulationRateAccepted { 0.0f, 100.0f };
    static_assert(Contains(kFeedbackAccepted, kFeedback) && Contains(kModulationRateAccepted, kModulationRate));

    static constexpr std::int32_t kNever = 2147483647;
    static constexpr int kMaxChannels = 2;
    // The line holds two seconds at the highest rate a kernel takes, so a later rate change
    // keeps its full range without allocating.
    static constexpr float kHighestRate = harnix::kHighestRate;

    CTapeDelay() = default;
    ~CTapeDelay() override = default;

    // A refused channel layout leaves the kernel without state, so it never processes.
    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    virtual long Coefficients(float mix, float coarse, float fine, float feedback, float highCut, float lowCut,
        float delayUnit, float smooth, float flutterRate, float flutterIntensity, float speed, float lfoIntensity,
        float freeze, float sampleRate);
    long Coefficients(const Settings& s);
    long RegionGate() const { return m_lRegionGate; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    const ChannelState* State(long channel) const
    {
        return channel >= 0 && channel < static_cast<long>(m_states.size()) ? &m_states[channel] : nullptr;
    }
    long LineLength() const { return m_lLength; }
    std::int32_t DelayFigure() const { return m_lDelayFigure; }
    float FeedbackGain() const { return m_fFeedback; }
    float BandGain() const { return m_fG; }
    float BandA1() const { return m_fA1; }
    float BandA2() const { return m_fA2; }

private:
    void AdoptLength();
    // The delay the block starts from, in samples, and a channel's glide coefficient for the block.
    float BaseDelay() const;
    float StartBlock(ChannelState& s) const;
    // Whether the freeze glides are at rest on 0, so that the block may leave them out.
    bool Recording(const ChannelState& s) const;
    // The block's samples of one channel or of two side by side, with the freeze glides or without them.
    template <bool Freezing, int Channels>
    void Run(ChannelState* const* states, float* const* lines, const float* const* in, const long* inStride,
        float* const* out, const long* outStride, long frames, const float* base, const float* k) const;

    std::vector<ChannelState> m_states;
    kernelmemory::FloatLine m_lines[kMaxChannels];
    std::int32_t m_lLength = 0; // L of the rate the line runs at
    std::int32_t m_lLengthWanted = 0; // L of the rate last given to Coefficients

    std::int32_t m_lDelayFigure = 0;
    float m_fWet = 0.0f;
    float m_fDry = 1.0f;
    float m_fFeedback = 0.0f;
    float m_fSmoothing = 1.0f;
    std::int32_t m_lFlutterPeriod = kNever;
    float m_fFlutterScale = 0.0f;
    float m_fIncrement = 0.0f;
    float m_fDepth = 0.0f;
    float m_fG = 0.0f;
    float m_fA1 = 0.0f;
    float m_fA2 = 0.0f;
    TwoPoleFilter::Coefficients m_band;
    float m_fFreezeTarget = 0.0f;
    std::int32_t m_lTempoMode = 0;
    std::int32_t m_lRegionGate = 0;
};
