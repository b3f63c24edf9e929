#pragma once
// A test-tone and ring-modulation generator: a mono oscillator mixing a
// sawtooth, a cubic sine shape, a pulse (their jumps spread over two samples)
// and a sample-and-hold noise, or a pure sine from a waveguide recursion,
// added to the input, ring-modulating it, plus a DC offset.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"

#include <cstdint>

class CFunctionGenerator : public CBasicFX {
public:
    enum : long { kClamped = 1003, kRateClamped = 1005 };
    static constexpr std::uint32_t kSeed = 0xF047D32Bu;

    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kFrequency { 20.0f, 20000.0f };
    static constexpr ParameterRange kPercent { 0.0f, 100.0f }; // the waves, Input, Ringmodulation, Oscillator
    static constexpr ParameterRange kOctave { -6.0f, 6.0f };
    static constexpr ParameterRange kTune { 420.0f, 460.0f };
    static constexpr ParameterRange kDCOffset { -0.5f, 0.5f };
    // Where the kernel takes more than the Frequency control offers: a note's frequency from the
    // lowest octave reaches down to about 2 Hz.
    static constexpr ParameterRange kFrequencyAccepted { 0.01f, 20000.0f };
    static_assert(Contains(kFrequencyAccepted, kFrequency));

    struct Settings {
        float frequency = 1000.0f;
        float sawtooth = 0.0f;
        float sine = 100.0f;
        float pulse = 0.0f;
        float pulseWidth = 50.0f;
        float noise = 0.0f;
        float input = 100.0f;
        float ringModulation = 0.0f;
        float oscillator = 100.0f;
        float mode = 0.0f;
        float dcOffset = 0.0f;
        float rate = harnix::kDefaultRate;
    };

    CFunctionGenerator() = default;

    // The one oscillator state serves one channel: anything but mono is refused.
    long Setup(long inputs, long outputs);
    long Reset();
    long Coefficients(const Settings& settings);
    long RegionGate() const { return m_lRegionGate; }
    // Restarts the noise's sequence from a seed of its own.
    void Seed(std::uint32_t seed) { m_ulRandom = seed; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    float Increment() const { return m_fIncrement; }
    float PulseThreshold() const { return m_fThreshold; }

private:
    float m_fIncrement = 0.0f;
    float m_fReciprocal = 0.0f;
    float m_fSaw = 0.0f;
    float m_fSine = 0.0f;
    float m_fPulse = 0.0f;
    float m_fNoise = 0.0f;
    float m_fInput = 0.0f;
    float m_fRing = 0.0f;
    float m_fOsc = 0.0f;
    float m_fThreshold = 0.0f;
    float m_fDC = 0.0f;
    std::int32_t m_lSineMode = 0;
    std::int32_t m_lRegionGate = 0;

    float m_fPhase = 0.0f;
    float m_fHeld = 0.0f;
    std::uint32_t m_ulRandom = kSeed;
    float m_fSawState = 0.0f;
    float m_fPulseState = 0.0f;
    // The spread of the most recent wrap: the rising and the falling half.
    float m_fWrapA = 0.0f;
    float m_fWrapB = 0.0f;

    // In double precision: near 1, a single-precision cos ω is too coarse to tell low tones apart (20 Hz came
    // out at 21.2 Hz at 192 kHz), and the recursion's states would drift off the tuning again.
    double m_dX = 1.0;
    double m_dY = 0.0;
    double m_dC = 1.0;
    double m_dRatio = 1.0;
    double m_dK = 1.0;
    double m_dPreviousK = 1.0;
    float m_fTunedFrequency = 0.0f;
    float m_fTunedRate = 0.0f;
};
