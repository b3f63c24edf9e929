#pragma once
// The multiband compressor kernel: a cascade of first-order complementary
// crossovers splits the (look-ahead delayed) signal into two to four bands,
// highest first; each band runs a downward expander and a compressor with
// automatic make-up from a 1024-entry gain table, and the bands are summed.
// The detection signal (the key, or the input) is split the same way but not
// delayed. In stereo one gain per band follows the louder channel.
//
// The band meters are written on the render thread and read (and restarted)
// by the editor; each is a relaxed atomic, so a read loses at most one block.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"

#include <atomic>
#include <cstdint>
#include <iterator>
#include <vector>

class CMBCompressor : public CBasicFX {
public:
    static constexpr int kBands = 4;
    static constexpr int kTableSize = 1024;
    static constexpr int kParameters = 12;
    // One band's settings, highest band first.
    enum Parameter : int {
        kCrossover = 0, // Hz, the band's lower edge
        kDetectorAttack = 1, // ms
        kReduction = 3, // dB, the expander's floor
        kExpanderThreshold = 4, // dB
        kExpanderRatio = 5,
        kCompressorThreshold = 6, // dB
        kCompressorRatio = 7,
        kMakeUp = 8, // dB
        kGainAttack = 9, // ms
        kGainRelease = 10, // ms
        kBandOn = 11 // on only when exactly 1
    };
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kBandsRange { 2.0f, 4.0f };
    static constexpr ParameterRange kLookaheadRange { 0.0f, 20.0f };
    static constexpr ParameterRange kOutputGainRange { -20.0f, 20.0f };
    static constexpr ParameterRange kCrossoverRange { 20.0f, 20000.0f };
    static constexpr ParameterRange kAttackRange { 0.0f, 200.0f }; // the detector's and the gain's
    static constexpr ParameterRange kReductionRange { -50.0f, 0.0f };
    static constexpr ParameterRange kThresholdRange { -50.0f, 0.0f }; // the expander's and the compressor's
    static constexpr ParameterRange kExpanderRatioRange { 1.01f, 10.1f };
    static constexpr ParameterRange kCompressorRatioRange { 1.0f, 30.0f };
    static constexpr ParameterRange kMakeUpRange { -20.0f, 0.0f };
    static constexpr ParameterRange kReleaseRange { 2.0f, 2000.0f };
    // What a band's parameters are clamped to, in Parameter order. Where it is more than the control
    // offers: thresholds to -60 dB, expander ratios from 1, make-up to +20 dB and releases from 0 to
    // 20 s, for callers of the kernel. The unused slot takes 0.
    static constexpr ParameterRange kBandAccepted[] = { kCrossoverRange, kAttackRange, { 0.0f, 0.0f }, kReductionRange,
        { -60.0f, 0.0f }, { 1.0f, kExpanderRatioRange.maximum }, { -60.0f, 0.0f }, kCompressorRatioRange,
        { -20.0f, 20.0f }, kAttackRange, { 0.0f, 20000.0f }, { 0.0f, 1.0f } };

    struct tParameter {
        float values[kParameters];
    };
    static_assert(std::size(kBandAccepted) == kParameters);
    static_assert(Contains(kBandAccepted[kExpanderThreshold], kThresholdRange)
        && Contains(kBandAccepted[kExpanderRatio], kExpanderRatioRange)
        && Contains(kBandAccepted[kCompressorThreshold], kThresholdRange)
        && Contains(kBandAccepted[kMakeUp], kMakeUpRange) && Contains(kBandAccepted[kGainRelease], kReleaseRange));
    struct BandState {
        float signalL, signalR, detectL, detectR, envelope, gain;
        std::int32_t writePosition; // band 0 only
    };

    CMBCompressor();
    ~CMBCompressor() override = default;

    long Setup(long inputs, long outputs, long maxBlock, float sampleRate);
    void SetKeyInput(long keyInput) { m_lKeyInput = static_cast<std::int32_t>(keyInput); }
    long Reset();
    // Bands (2 … 4), look-ahead in ms, output gain in dB, kBands parameter records, the rate.
    long Coefficients(float bands, float lookahead, float outputGain, const tParameter* parameters, float sampleRate);

    // Band 0 is the highest. Each read restarts the value it reports.
    float GetGainReduction(long band);
    float GetInputLevel(long band);
    float GetOutputLevel(long band);
    float GetMasterLevel();
    static float LinToDB(float value);

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long) override;
    void Core(float* in, long inStride, float* out, long outStride, float* key, long keyStride, long frames, float,
        long) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, float* keyL, long keyLStride, float* keyR, long keyRStride, long frames, float) override;
    using CBasicFX::Core;

    long BandCount() const { return m_lBandCount; }
    long Lookahead() const { return m_lLookahead; }
    long DelayLength() const { return m_lDelayLength; }
    const float* GainTable(int band) const { return m_fTable[band & 3]; }
    float CrossoverA(int band) const { return m_fCrossA[band & 3]; }
    float CrossoverB(int band) const { return m_fCrossB[band & 3]; }
    bool BandOn(int band) const { return m_lBandOn[band & 3] != 0; }
    const BandState& State(int band) const { return m_states[static_cast<std::size_t>(band & 3)]; }
    bool MetersUpdated() const { return m_lMetersUpdated.load(std::memory_order_relaxed) != 0; }

private:
    struct Meter {
        std::atomic<float> runningInput { 0.0f }, publishedInput { 0.0f };
        std::atomic<float> runningOutput { 0.0f }, publishedOutput { 0.0f };
        std::atomic<float> runningGain { 1.0f }, publishedGain { 1.0f };
    };
    template <int Channels>
    void Run(float* const* in, const long* inStride, float* const* out, const long* outStride, float* const* key,
        const long* keyStride, long frames);
    template <int Channels>
    void RunBlock(float* const* in, const long* inStride, float* const* out, const long* outStride, float* const* key,
        const long* keyStride, long frames);
    void ResetMeters();

    std::vector<BandState> m_states;
    std::vector<float> m_signal[2], m_detect[2], m_sum[2], m_delay[2];
    std::int32_t m_lMaxBlock = 0;
    std::int32_t m_lDelayLength = 0;
    std::int32_t m_lBandCount = 2;
    std::int32_t m_lLookahead = 0;
    float m_fOutputGain = 1.0f;
    float m_fGainAttack[kBands] = { 1, 1, 1, 1 };
    float m_fGainRelease[kBands] = { 1, 1, 1, 1 };
    float m_fDetectAttack[kBands] = { 1, 1, 1, 1 };
    float m_fDetectRelease[kBands] = { 1, 1, 1, 1 };
    float m_fTable[kBands][kTableSize] {};
    float m_fCrossA[kBands] {};
    float m_fCrossB[kBands] {};
    std::int32_t m_lBandOn[kBands] {};
    Meter m_meters[kBands];
    std::atomic<float> m_fRunningMaster { 0.0f }, m_fPublishedMaster { 0.0f };
    std::atomic<std::int32_t> m_lMetersUpdated { 0 };
};
