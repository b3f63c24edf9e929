#pragma once
// A spectral noise reducer: every 512 samples a 1024-sample frame of each
// channel is transformed, bins whose power lies below a tilted threshold curve
// are pulled down towards a floor, open bins lift their neighbours, the gains
// open at once and close slowly, and the frame goes back and is overlap-added.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/CFFT.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/Special/OverlapFrames.h"

class CDenoise : public CBasicFX {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kLevel { -100.0f, 0.0f }; // Threshold, Reduce
    static constexpr ParameterRange kNoiseType { -1.0f, 1.0f };
    static constexpr ParameterRange kSmoothing { 0.0f, 1000.0f }; // Hz and ms
    static constexpr ParameterRange kSlope { 0.1f, 100.0f };

    static constexpr long kBins = OverlapFrames::kHalf;

    CDenoise() = default;

    long Setup(long inputs, long outputs);
    long Reset();
    // Threshold dB, reduce dB, noise type (tilt), frequency smoothing Hz, time smoothing ms,
    // slope, rate: 0 or kClamped.
    long Coefficients(float threshold, float reduce, float noiseType, float frequencySmoothing, float timeSmoothing,
        float slope, float rate);
    long RegionGate() const { return m_lRegionGate; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    // Processes one frame of a channel in place (complex points from index 1) with the floor gain.
    void FFTProcess(long channel, float* frame, float floorGain);

    float OutputScale() const { return m_fOutputScale; }
    float FloorGain() const { return m_fFloorGain; }
    float TimeCoefficient() const { return m_fTimeCoefficient; }
    float FrequencyStep() const { return m_fFrequencyStep; }
    float Threshold(long entry) const { return m_threshold[entry]; }
    // The smoothed gain of a channel's bin, as the last frame left it.
    float SmoothedGain(long channel, long bin) const { return m_frames.Extra(channel)[bin]; }

private:
    OverlapFrames m_frames;
    float m_fOutputScale = 0.0f;
    float m_window[OverlapFrames::kWindow] {};
    float m_threshold[OverlapFrames::kFrame] {};
    // Gains of the frame being processed.
    float m_gain[kBins] {};
    float m_fFloorGain = 1.0f;
    float m_fTimeCoefficient = 1.0f;
    float m_fFrequencyStep = 1.0f;
    float m_fSlope = 1.0f;
    CFFT m_fft;
    long m_lRegionGate = 0;
};
