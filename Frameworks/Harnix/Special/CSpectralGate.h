#pragma once
// A spectral gate: every 512 samples a 1024-sample frame of each channel is
// transformed; inside a band of bins, each bin is scaled by one gain when its
// power lies below a threshold and by another when above; the bins below and
// above the band get fixed gains of their own. The band's centre and width
// sweep with a triangle, and the threshold may follow the frame's peak.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/CFFT.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/Special/OverlapFrames.h"

class CSpectralGate : public CBasicFX {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kThreshold { -100.0f, 0.0f };
    static constexpr ParameterRange kLevel { -100.0f, 20.0f }; // Sub and Super Energy, Low and High Level
    static constexpr ParameterRange kSpeed { 0.1f, 2.0f };
    static constexpr ParameterRange kFrequency { 20.0f, 20000.0f }; // Centerfrequency, Bandwidth
    static constexpr ParameterRange kModulation { 0.0f, 100.0f }; // CF- and BW-Modulation
    static constexpr ParameterRange kGain { -20.0f, 20.0f };
    // Centre and bandwidth reach the kernel as percentages of the rate, not in Hz: at low rates the
    // controls' upper frequencies lie above the rate itself and stop at 100 %.
    static constexpr ParameterRange kRatePercentAccepted { 0.0f, 100.0f };

    CSpectralGate() = default;

    long Setup(long inputs, long outputs);
    long Reset();
    // Threshold dB, envelope tracking (on unless 0), below- and above-threshold gains dB,
    // sweep speed Hz, centre %, centre sweep %, bandwidth %, width sweep %, gains below and
    // above the band dB, output gain dB, rate; percentages of the sample rate for centre and
    // bandwidth, of the bins up to half the rate for the sweeps: 0 or kClamped.
    long Coefficients(float threshold, float tracking, float subEnergy, float superEnergy, float speed, float center,
        float centerSweep, float bandwidth, float widthSweep, float lowLevel, float highLevel, float gain, float rate);
    long RegionGate() const { return m_lRegionGate; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    // The band's edges in bins for a sweep phase μ (0..1): the band is lo .. hi − 1.
    void BandEdges(float mu, long& lo, long& hi) const;
    float LowerEdgeBase() const { return m_fLowerEdge; }
    float UpperEdgeBase() const { return m_fUpperEdge; }
    float SweepIncrement() const { return m_fSweepIncrement; }
    float PowerThreshold() const { return m_fPowerThreshold; }
    float OutputScale() const { return m_fOutputScale; }
    bool Tracking() const { return m_lTracking != 0; }
    float SweepPhase(long channel) const { return *m_frames.Extra(channel); }

private:
    // One frame of a channel: sweep, band, gate, transform back.
    void ProcessFrame(long channel, float* frame);

    OverlapFrames m_frames;
    float m_fOutputScale = 1.0f;
    float m_fUpperEdge = 0.0f;
    float m_fLowerEdge = 0.0f;
    float m_fSweepIncrement = 0.0f;
    float m_fCenterSweep = 0.0f;
    float m_fWidthSweep = 0.0f;
    long m_lTracking = 0;
    float m_window[OverlapFrames::kWindow] {};
    float m_fPowerThreshold = 0.0f;
    float m_fBelowGain = 1.0f;
    float m_fAboveGain = 1.0f;
    float m_fLowGain = 1.0f;
    float m_fHighGain = 1.0f;
    CFFT m_fft;
    long m_lRegionGate = 0;
};
