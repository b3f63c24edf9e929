#pragma once
// The auto-filter kernel: per channel a resonant four-stage low-pass of 6 to
// 24 dB per octave (or a state-variable filter with five outputs) whose cutoff
// is moved by a smoothed base, an LFO of five waveforms (free or tempo-synced)
// and an envelope triggered by a key signal; saturation before and after the
// filter, a volume and a dry path.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/CLfoSync.h"
#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>
#include <memory>

class CAutoFilter : public CBasicFX {
public:
    // One channel's running state.
    struct ChannelState {
        float stage[4]; // ladder stage memories; the state-variable filter keeps band and low in the first two
        float follower;
        float envelope;
        float lfoGain;
        float lfoPosition;
        float feedback;
        float smoothedFollower;
        float smoothedLfo;
        std::uint32_t randomState;
        float randomValue;
        float envelopeCoefficient;
        float envelopeTarget;
        std::int32_t envelopeStage; // 0 released, 1 attack, 2 decay or sustain
        float smoothedCutoff;
    };
    static_assert(sizeof(ChannelState) == 17 * 4);

    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kDistortion { 0.0f, 400.0f }; // Input and Output Distortion
    static constexpr ParameterRange kPercent { 0.0f, 100.0f };
    static constexpr ParameterRange kVolume { -50.0f, 0.0f };
    static constexpr ParameterRange kLfoCoarse { 0.01f, 10000.0f };
    static constexpr ParameterRange kLfoFine { 87.0f, 113.0f };
    static constexpr ParameterRange kStereoPhase { -180.0f, 180.0f };
    static constexpr ParameterRange kLfoDelay { -50.0f, 50.0f };
    static constexpr ParameterRange kThreshold { -100.0f, 0.0f };
    static constexpr ParameterRange kTime { 0.0f, 1000.0f }; // Attack, Decay, Release
    static constexpr ParameterRange kSyncPhase { -180.0f, 180.0f };
    static constexpr ParameterRange kDrySignal { 0.0f, 200.0f };
    // Where the kernel takes more than the controls offer: slopes 4 to 8 are its state-variable
    // filters, which no menu entry selects yet; LFO frequencies down to 0.0001 Hz × 50 % hold the
    // LFO still, and delays of ±100 fade it for longer than the control reaches.
    static constexpr ParameterRange kSlopeAccepted { 0.0f, 8.0f };
    static constexpr ParameterRange kLfoCoarseAccepted { 0.0001f, 10000.0f };
    static constexpr ParameterRange kLfoFineAccepted { 50.0f, 200.0f };
    static constexpr ParameterRange kLfoDelayAccepted { -100.0f, 100.0f };
    static_assert(Contains(kLfoCoarseAccepted, kLfoCoarse) && Contains(kLfoFineAccepted, kLfoFine)
        && Contains(kLfoDelayAccepted, kLfoDelay));

    // The arguments of Coefficients, in its order.
    struct Settings {
        float inputDistortion = 0.0f;
        float outputDistortion = 0.0f;
        float cutoff = 50.0f;
        float resonance = 0.0f;
        float fatness = 0.0f;
        float slope = 3.0f;
        float volume = 0.0f;
        float lfoCoarse = 1.0f;
        float lfoFine = 100.0f;
        float speedModulation = 0.0f;
        float stereoPhase = 0.0f;
        float waveform = 0.0f;
        float pulsewidth = 50.0f;
        float modulation = 0.0f;
        float lfoSync = 0.0f;
        float lfoDelay = 0.0f;
        float threshold = -20.0f;
        float attack = 0.0f;
        float decay = 50.0f;
        float sustain = 50.0f;
        float release = 50.0f;
        float envModulation = 0.0f;
        float dynModulation = 0.0f;
        float regionGate = 1.0f;
        float beatSync = 0.0f;
        float rate = 0.0f;
        float syncPhase = 0.0f;
        float drySignal = 0.0f;
        float sampleRate = harnix::kDefaultRate;
    };

    static constexpr int kPositions = 1024;
    static constexpr std::int32_t kEndlessTail = 2147483647;

    CAutoFilter() = default;
    ~CAutoFilter() override = default;

    // A refused channel layout leaves the kernel without state, so it never processes.
    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    void SetKeyInput(long keyInputs) { m_lKeyInput = static_cast<std::int32_t>(keyInputs); }
    virtual long Coefficients(float inputDistortion, float outputDistortion, float cutoff, float resonance,
        float fatness, float slope, float volume, float lfoCoarse, float lfoFine, float speedModulation,
        float stereoPhase, float waveform, float pulsewidth, float modulation, float lfoSync, float lfoDelay,
        float threshold, float attack, float decay, float sustain, float release, float envModulation,
        float dynModulation, float regionGate, float beatSync, float rate, float syncPhase, float drySignal,
        float sampleRate);
    long Coefficients(const Settings& s);
    long RegionGate() const { return m_lRegionGate; }
    long GetDst() const { return m_lNumOutputs; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    void Core(float* in, long inStride, float* out, long outStride, float* key, long keyStride, long frames, float,
        long channel) override;
    using CBasicFX::Core;

    // The tables of a cutoff position (0 .. 1023), for the sample rate they were built for.
    float PoleAt(int position) const { return m_afPole[position]; }
    float GainAt(int position) const { return m_afGain[position]; }
    float StateVariableAt(int position) const { return m_afStateVariable[position]; }
    float TableRate() const { return m_fTableRate; }
    // The frequency in Hz of a cutoff position.
    static double PositionFrequency(int position);
    const ChannelState* State(long channel) const
    {
        return channel >= 0 && channel < m_lNumInputs && m_state.Get() ? &States()[channel] : nullptr;
    }
    CLfoSync* SyncLfo() const { return m_pSyncLfo.get(); }
    float Depth() const { return m_fDepth; }
    float LfoIncrement() const { return m_fLfoIncrement; }

private:
    struct BlockContext;
    ChannelState* States() const { return static_cast<ChannelState*>(m_state.Get()); }
    // A channel's start of a block: its stereo offset (handed to the next channel) and its block values.
    BlockContext StartChannel(long channel, long frames);
    template <int Channels>
    void Run(const long* channels, const float* const* in, const long* inStride, float* const* out,
        const long* outStride, const float* const* key, const long* keyStride, long frames);
    void BuildTables(float rate);

    GMemBlock m_state;
    std::unique_ptr<CLfoSync> m_pSyncLfo;
    // One entry past the last position repeats it, so interpolation at position 1023 needs no test.
    float m_afPole[kPositions + 1] {};
    float m_afGain[kPositions + 1] {};
    float m_afStateVariable[kPositions + 1] {};
    float m_fTableRate = 0.0f;

    float m_fStereoOffset = 0.0f;
    float m_fInputDrive = 1.0f;
    float m_fOutputDrive = 1.0f;
    std::int32_t m_lInputSaturation = 0;
    std::int32_t m_lOutputSaturation = 0;
    float m_fCutoffTarget = 0.0f;
    float m_fFatness = 0.0f;
    float m_fResonance = 0.0f;
    std::int32_t m_lSlope = 0;
    float m_fDepth = 0.0f;
    float m_fLfoIncrement = 0.0f;
    float m_fSpeedModulation = 0.0f;
    float m_fPulseThreshold = 0.0f;
    std::int32_t m_lWaveform = 0;
    float m_fLfoDelayCoefficient = 1.0f;
    float m_fLfoDelayStart = 0.0f;
    float m_fLfoDelayTarget = 0.0f;
    std::int32_t m_lLfoRestart = 0;
    float m_fThreshold = 1.0f;
    float m_fAttack = 1.0f;
    float m_fDecay = 1.0f;
    float m_fRelease = 1.0f;
    float m_fSustain = 0.0f;
    float m_fDynamicDepth = 0.0f;
    float m_fDynamicRest = 1023.0f;
    float m_fEnvelopeAmount = 0.0f;
    float m_fVolumeGain = 1.0f;
    float m_fDryGain = 0.0f;
    float m_fWaveSmoothing = 0.95f;
    std::int32_t m_lRegionGate = 0;
    float m_fSyncStart = 0.0f;
    std::int32_t m_lTempoSync = 0;
};
