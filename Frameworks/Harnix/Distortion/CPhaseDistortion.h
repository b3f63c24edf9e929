#pragma once
// The PhaseDistortion kernel: a delay line whose read point swings around a
// base delay, moved by a resonant low-pass of the signal itself (clipped to
// ±1), added to the input delayed by the base delay. The delay line is sized
// at set-up for 100 ms at that rate; the base delay is at most half of it.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/CProcData.h"
#include "Harnix/DSP/CStateVarFilter.h"
#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>
#include <memory>

class CPhaseDistortion : public CProcData, public CBasicFX {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to: Mix,
    // Intensity, Max. Modulation and Resonance in percent, and the cutoff.
    static constexpr ParameterRange kPercent { 0.0f, 100.0f };
    static constexpr ParameterRange kCutoff { 20.0f, 20000.0f };

    struct ChannelRecord {
        float depth; // the glided modulation depth s
        std::int32_t write; // the write index w
    };
    static_assert(sizeof(ChannelRecord) == 2 * 4);

    // maxFrames: the most frames the filters process at once; longer blocks go in parts.
    explicit CPhaseDistortion(long maxFrames = 4096);
    ~CPhaseDistortion() override = default;

    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    // Mix (%), Max. Modulation (%), Intensity (%), Cutoff (Hz), Resonance (%), Monitor (on when
    // exactly 1), Phase Reverse (on when exactly 1) and the sample rate; answers kClamped when an
    // argument was out of range.
    long Coefficients(float mix, float maxModulation, float intensity, float cutoff, float resonance, float monitor,
        float phaseReverse, float sampleRate);
    long RegionGate() const { return m_lRegionGate; }
    long GetSrc() const { return m_lNumInputs; }
    long GetDst() const { return m_lNumOutputs; }
    // The base delay in frames; its whole part is the delay of the effect.
    float Delay() const { return m_fDelay; }
    float Depth() const { return m_fDepth; }
    long LineLength() const { return m_lLength; }
    const CStateVarFilter* Filter(long channel) const
    {
        return channel >= 0 && channel < 2 ? m_filters[channel].get() : nullptr;
    }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

private:
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(m_records.Get()); }
    float* Line(long channel) const { return static_cast<float*>(m_lines.Get()) + channel * m_lLength; }
    void Run(const float* in, long inStride, float* out, long outStride, long frames, long channel);

    GMemBlock m_records;
    GMemBlock m_scratch;
    GMemBlock m_lines;
    std::unique_ptr<CStateVarFilter> m_filters[2];
    std::int32_t m_lLength = 0;
    float m_fDelay = 0.0f;
    float m_fDepth = 0.0f;
    float m_fWet = 0.0f;
    float m_fModulationGain[2] = { 1.0f, 1.0f };
    std::int32_t m_lRegionGate = 0;
    std::int32_t m_lMonitor = 0;
};
