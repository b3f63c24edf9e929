#pragma once
// The Phaser's kernel: a chain of 4 to 12 first-order all-pass stages whose
// common coefficient two triangle LFOs and an envelope follower sweep through a
// table between a floor and a ceiling frequency; the chain's output is fed back
// into its input (the colour), optionally through soft saturation and a
// low-pass/high-pass pair, and mixed with the dry signal.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>

class CPhaser : public CBasicFX {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kRate { 0.0f, 10.0f };
    static constexpr ParameterRange kPercent { 0.0f, 100.0f }; // LFO Mix, Color
    static constexpr ParameterRange kSweep { 20.0f, 20000.0f }; // Sweep Floor and Ceiling
    static constexpr ParameterRange kOrder { 4.0f, 12.0f };
    static constexpr ParameterRange kSignedPercent { -100.0f, 100.0f }; // the modulations and Mix
    static constexpr ParameterRange kStereoPhase { -180.0f, 180.0f };
    static constexpr ParameterRange kLowPassCutoff { 20.0f, 20000.0f };
    static constexpr ParameterRange kHighPassCutoff { 20.0f, 2000.0f };
    // The kernel takes a stereo phase to 360 degrees. The loop's cutoffs are held below their
    // stable limits, 0.45 and 0.04535 of the rate, which at 44.1 kHz lie just under the tops of
    // their controls (19845 and 2000 Hz) and lower at lower rates.
    static constexpr ParameterRange kStereoPhaseAccepted { -180.0f, 360.0f };
    static_assert(Contains(kStereoPhaseAccepted, kStereoPhase));

    static constexpr long kMaxStages = 12;
    static constexpr long kTableSize = 256;
    // One channel's state: 21 floats in this order.
    struct ChannelState {
        float allPass[kMaxStages];
        float envelope;
        float lfo1; // −255 … 255, one cycle is 510 units
        float lfo2;
        float feedback;
        float wet; // smoothed wet gain
        float dry; // smoothed dry gain
        float colour; // smoothed colour
        float highPass;
        float lowPass;
    };
    static_assert(sizeof(ChannelState) == 21 * sizeof(float));

    CPhaser() = default;
    ~CPhaser() override = default;

    long Setup(long inputs, long outputs);
    long Reset();
    // The values of the Phaser's controllers 1 … 15 in slot order, then the sample rate.
    virtual long Coefficients(float rate1, float rate2, float lfoMix, float color, float floor, float ceiling,
        float order, float envModulation, float stereoPhase, float mix, float directEnvModulation, float warmth,
        float feedbackFilter, float lowPassCutoff, float highPassCutoff, float sampleRate);
    long RegionGate() const { return m_lRegionGate; }
    long GetSrc() const { return m_lNumInputs; }
    long GetDst() const { return m_lNumOutputs; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    const ChannelState* State(long channel) const
    {
        return channel >= 0 && channel < m_lNumInputs && m_state.Get() ? &States()[channel] : nullptr;
    }
    const float* SweepTable() const { return static_cast<const float*>(m_table.Get()); }
    long StageCount() const { return m_lStages; }
    float WetTarget() const { return m_fWetTarget; }
    float DryTarget() const { return m_fDryTarget; }
    float StereoOffset() const { return m_fStereoOffset; }
    float LowPassCoefficient() const { return m_fLowPass; }
    float HighPassCoefficient() const { return m_fHighPass; }
    float ColourTarget() const { return m_fColourTarget; }

private:
    ChannelState* States() const { return static_cast<ChannelState*>(m_state.Get()); }
    // With the wet part faded out entirely a channel passes its input.
    bool CopiesInput(const ChannelState& state) const;
    // A channel's state at the start of a block, with its stereo offset; hands its start to the next channel.
    ChannelState StartOf(long channel);
    // One sample through a channel: the sweep, the stages, the mix and the feedback path.
    float Step(ChannelState& s, float input, const float* table) const;
    void StepPair(ChannelState* const* s, float inputLeft, float inputRight, const float* table, float* output) const;
    void BuildTable(float floor, float ceiling, float sampleRate);

    GMemBlock m_state;
    GMemBlock m_table;
    float m_fLfo1Increment = 0.0f;
    float m_fLfo2Increment = 0.0f;
    float m_fColourTarget = 0.0f;
    float m_fEnvelopeToRate = 0.0f;
    float m_fStereoOffset = 0.0f;
    float m_fLowPass = 1.0f;
    float m_fHighPass = 0.0f;
    float m_fHighPassGain = 1.0f;
    // Floor, ceiling and rate the table was last built for: none at first.
    float m_fTableFloor = -1.0f;
    float m_fTableCeiling = -1.0f;
    float m_fTableRate = -1.0f;
    float m_fLfo1Weight = 1.0f;
    float m_fLfo2Weight = 0.0f;
    float m_fDryTarget = 1.0f;
    float m_fWetTarget = 0.0f;
    float m_fDirectEnvelope = 0.0f;
    std::int32_t m_lStages = 4;
    std::int32_t m_lRegionGate = 0;
    std::int32_t m_lEnvelopeOff = 1;
    std::int32_t m_lWarmth = 0;
    std::int32_t m_lFeedbackFilter = 0;
};
