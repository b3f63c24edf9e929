#pragma once
// The kernel of the two compact reverbs: per channel one delay line carries the
// whole reverb. The input plus the filtered feedback is written at its head, a
// triangle-modulated tap copies it 201 samples further down, four all-pass
// sections work in place at taps spaced by the room size, and the end of the
// last one is band-limited by two one-pole filters, fed back with the
// reflectivity and mixed with the dry signal over a smoothed wet ramp. The
// second channel's taps are 1 % longer and its oscillator can run ahead.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/KernelMemory.h"
#include "Strennic/Core/GMemBlock.h"

#include <atomic>
#include <cstdint>

class CVarnetVerb : public CBasicFX {
public:
    // One channel's running state.
    struct ChannelState {
        float feedback;
        float highCut;
        float lowCut;
        float ramp;
        float phase;
        float depth;
        std::int32_t position;
    };
    static_assert(sizeof(ChannelState) == 28);

    enum : long { kErrMemory = 1, kClamped = 1005 };
    enum : long { kModulationRate = 0, kModulationIntensity = 1, kModulationPhase = 2 };
    // The controllers' ranges, which the compact reverbs' rows offer and Coefficients clamps to.
    static constexpr ParameterRange kMix { 0.0f, 100.0f };
    static constexpr ParameterRange kPredelay { 0.0f, 200.0f };
    static constexpr ParameterRange kReflectivity { 0.0f, 100.0f };
    static constexpr ParameterRange kRoomSize { 10.0f, 200.0f };
    static constexpr ParameterRange kHighCut { 1200.0f, 12000.0f };
    static constexpr ParameterRange kLowCut { 20.0f, 6000.0f };
    static constexpr ParameterRange kDensity { 0.0f, 100.0f };
    static constexpr ParameterRange kModulationIntensityRange { 0.0f, 1.0f };
    static constexpr ParameterRange kModulationRateRange { 0.1f, 100.0f };
    // Where the kernel takes more than the control offers: a modulation rate of 0 holds the modulation still.
    static constexpr ParameterRange kModulationRateAccepted { 0.0f, 100.0f };
    static_assert(Contains(kModulationRateAccepted, kModulationRateRange));
    static const float APInPoint[4];
    static const float APOutPoint[4];
    static constexpr std::int32_t kEndlessTail = 2147483647;
    static constexpr long kCopyDistance = 201;
    // The lines are allocated for the highest rate a kernel takes, so a rate change needs no memory.
    static constexpr float kHighestRate = harnix::kHighestRate;

    CVarnetVerb() = default;
    ~CVarnetVerb() override = default;

    // A refused layout, or memory that cannot be had, leaves the kernel without state: it then
    // processes nothing.
    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    virtual long Coefficients(float mix, float predelay, float reflectivity, float roomSize, float highCut,
        float lowCut, float density, float sampleRate);
    // The modulation settings; they may arrive from the editor's thread while a block runs, so
    // they are handed to the render thread, which takes them at its next block.
    virtual long Coefficients(long index, float value);
    void SetAlwaysIn(bool on) { m_fDryFactor = on ? 0.0f : 1.0f; }
    long RegionGate() const { return m_lTailLength; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    long LineLength() const { return m_lLength; }
    long InputTap(long channel, long section) const { return m_alInTap[channel][section]; }
    long OutputTap(long channel, long section) const { return m_alOutTap[channel][section]; }
    long PredelayOffset() const { return m_lPredelay; }
    float AllpassGain() const { return m_fAllpassGain; }
    float HighCutCoefficient() const { return m_fHighCut; }
    float LowCutCoefficient() const { return m_fLowCut; }
    float PhaseIncrement() const { return m_fIncrement.load(std::memory_order_relaxed); }
    float ModulationDepth() const { return m_fDepth.load(std::memory_order_relaxed); }
    float PhaseOffset() const { return m_fOffset.load(std::memory_order_relaxed); }
    bool Cleared() const { return m_lCleared != 0; }
    const ChannelState* State(long channel) const
    {
        return m_states.Get() && channel >= 0 && channel < m_lNumOutputs ? &States()[channel] : nullptr;
    }

private:
    ChannelState* States() const { return static_cast<ChannelState*>(m_states.Get()); }
    float* Line(long channel) const { return m_lines[channel].data(); }
    // Every channel's state and line emptied, the ramps at the mix and the oscillators in step.
    void ClearAll();
    void TakeModulation();
    void AlignRightPhase();

    GMemBlock m_states;
    kernelmemory::FloatLine m_lines[2];
    std::int32_t m_lLength = 0;
    float m_fRate = 0.0f;
    std::int32_t m_lPredelay = 0;
    float m_fMix = 0.0f;
    float m_fFeedback = 0.0f;
    std::int32_t m_alInTap[2][4] {};
    std::int32_t m_alOutTap[2][4] {};
    float m_fAllpassGain = 0.0f;
    float m_fHighCut = 0.0f;
    float m_fLowCut = 0.0f;
    float m_fDryFactor = 1.0f;
    float m_fSmoothing = 0.0f;
    std::int32_t m_lTailLength = 0;
    std::int32_t m_lCleared = 0;

    // The modulation as the editor's thread sets it; the modulation rate is kept in hertz so
    // that a rate change recomputes the increment.
    std::atomic<float> m_fModulationRate { 0.0f };
    std::atomic<float> m_fIncrement { 0.0f };
    std::atomic<float> m_fDepth { 0.0f };
    std::atomic<float> m_fOffset { 0.0f };
    std::atomic<bool> m_bAlignPhase { false };
};
