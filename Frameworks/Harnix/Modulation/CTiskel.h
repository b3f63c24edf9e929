#pragma once
// The Tiskel's kernel: the dry signal plus three taps of a high-damped copy at
// prime-number delays, each tap's gain a slowly wandering random signal, and a
// fourth random signal modulating the amplitude of the whole. The right
// channel's taps can sit at later primes and its modulation be partly its own.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/Modulation/CLPNoise.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>

class CTiskel : public CBasicFX {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kPercent { 0.0f, 100.0f }; // Depth, Periodicity, Correlation, Density, Stereo Mod.
    static constexpr ParameterRange kRate { 0.0f, 100.0f };
    static constexpr ParameterRange kStereoSpread { 0.0f, 10.0f };
    static constexpr ParameterRange kDamping { 0.0f, 99.0f };
    // Where the kernel takes another range than the control offers: the noise's gain and cutoff
    // divide by the rate, so a rate of 0 plays as the slowest the kernel makes, 0.1 Hz; a stereo
    // spread reaches 100 primes.
    static constexpr float kSlowestRate = 0.1f;
    static constexpr ParameterRange kStereoSpreadAccepted { 0.0f, 100.0f };
    static_assert(Contains(kStereoSpreadAccepted, kStereoSpread));

    static constexpr long kBlock = 4096;
    static constexpr int kPrimes = 120;
    struct ChannelRecord {
        std::int32_t writeIndex;
        float noise[4][kBlock]; // tap modulations 0 … 2, then the amplitude modulation
        float smoother;
    };

    // Each instance draws its own modulation (two on two tracks must not move alike), from a seed that
    // Reset returns to, so that a render from the start repeats exactly.
    CTiskel() { Seed(NextInstanceSeed()); }
    ~CTiskel() override = default;

    // Starts the eight generators anew from a seed, which Reset returns to.
    void Seed(std::uint32_t seed);
    std::uint32_t GetSeed() const { return m_uSeed; }
    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    // Depth, Rate, Periodicity, Correlation, Spectral Density, Stereo Spread, Stereo
    // Modulation, High Freq. Damp, then the sample rate.
    virtual long Coefficients(float depth, float rate, float periodicity, float correlation, float density,
        float spread, float stereoModulation, float damping, float sampleRate);
    long RegionGate() const { return m_lRegionGate; }
    long GetSrc() const { return m_lNumInputs; }

    // Longer blocks than the noise blocks hold are processed in parts.
    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    // The tap length k (0 … 2) of a channel, in frames.
    long TapLength(long channel, int k) const { return m_uTaps[(channel & 1) * 3 + k]; }
    float DampingCoefficient() const { return m_fDamping; }
    float NoiseGain() const { return m_fNoiseGain; }
    static long Prime(int index);

private:
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(m_records.Get()); }

    GMemBlock m_records;
    CLPNoise m_noise[8];
    GMemBlock m_lines;
    float* m_pLines[2] = { nullptr, nullptr };
    std::int32_t m_lLineLength = 0;
    std::uint32_t m_ulMask = 0;
    float m_fNoiseGain = 0.0f;
    float m_fDepth = 0.0f;
    float m_fCorrelation = 0.0f;
    float m_fStereoModulation = 0.0f;
    float m_fDamping = 0.0f;
    std::uint16_t m_uTaps[6] = { 2, 3, 5, 2, 3, 5 };
    std::int32_t m_lRegionGate = 0;
    // A seed for each instance the process makes, none twice.
    static std::uint32_t NextInstanceSeed();

    std::uint32_t m_uSeed = 1;
};
