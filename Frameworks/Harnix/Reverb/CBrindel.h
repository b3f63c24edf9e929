#pragma once
// The gated reverb kernel: up to seven units of two cascaded combs, each driven
// through five taps of a five-second input line whose delays and gains are
// solved so that the comb sum follows an attack-decay-sustain-hold-release
// envelope and is zero after the release. The sum is shaped by a high cut and
// a crossover with a low-band level, diffused by four all-passes whose lengths
// follow the tail, and mixed with the dry signal, which can be delayed by up to
// five seconds. Mono and stereo channels are processed independently.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/KernelMemory.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>

class CBrindel : public CBasicFX {
public:
    // One channel's filter states and free-running write index; Reset zeroes it.
    struct ChannelState {
        float s0;
        float s1;
        float s2;
        float s3;
        float s4;
        float s5;
        std::uint32_t write;
    };
    // One comb unit: its round-trip length and the five taps that drive it.
    struct Unit {
        std::int32_t length;
        std::int32_t taps[5];
        float gains[5];
    };
    // The arguments of Coefficients, in its order.
    struct Settings {
        float dryLevel = 50.0f;
        float originalDelay = 0.0f;
        float mix = 50.0f;
        float predelay = 0.0f;
        float attack = 10.0f;
        float decay = 10.0f;
        float sustain = 100.0f;
        float hold = 10.0f;
        float release = 20.0f;
        float density = 50.0f;
        float crossover = 500.0f;
        float lowLevel = 0.0f;
        float highCut = 5000.0f;
        float spread = 100.0f;
        float sampleRate = harnix::kDefaultRate;
    };

    enum : long { kErrMemory = 1, kClamped = 1005 };
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kMix { 0.0f, 100.0f };
    static constexpr ParameterRange kOriginalDelay { 0.0f, 5000.0f };
    static constexpr ParameterRange kEnvelopeTime { 10.0f, 1000.0f }; // Predelay, Attack, Decay, Hold, Release
    static constexpr ParameterRange kSustain { 0.0f, 100.0f };
    static constexpr ParameterRange kDensity { 0.0f, 100.0f };
    static constexpr ParameterRange kCrossover { 100.0f, 1000.0f };
    static constexpr ParameterRange kLowLevel { -100.0f, 12.0f };
    static constexpr ParameterRange kHighCut { 1000.0f, 12000.0f };
    static constexpr ParameterRange kSpread { 0.0f, 200.0f };
    // Envelope times from 0 ms as well (no predelay, the sharpest corners), which the envelope
    // solver handles exactly and which direct users of the kernel ask for.
    static constexpr ParameterRange kEnvelopeTimeAccepted { 0.0f, 1000.0f };
    static_assert(Contains(kEnvelopeTimeAccepted, kEnvelopeTime));
    static const std::int32_t CFunit[7];
    static const double APunit[8];
    static constexpr double kFeedback = 0.984375;
    static constexpr float kAllpass = 0.7f;
    static constexpr int kMaxUnits = 7;
    static constexpr std::int32_t kCombLine = 2048;
    // Samples of line cleared per block while a clear is pending.
    static constexpr long kClearStep = 100000;
    // The loudest the wet response may be over its input (+18 dB), the low band's boost counted: on
    // full-scale noise the tail then stays within +24 dBFS.
    static constexpr float kLoudestResponse = 8.0f;
    // The lines are allocated for the highest rate a kernel takes, so a rate change lays them
    // out anew in the same memory.
    static constexpr float kHighestRate = harnix::kHighestRate;

    CBrindel() = default;
    ~CBrindel() override = default;

    // A refused layout, or memory that cannot be had, leaves the kernel without lines: it then
    // outputs nothing.
    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    virtual long Coefficients(float dryLevel, float originalDelay, float mix, float predelay, float attack, float decay,
        float sustain, float hold, float release, float density, float crossover, float lowLevel, float highCut,
        float spread, float sampleRate);
    long Coefficients(const Settings& s);
    long RegionGate() const { return m_lRegionGate; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    long UnitCount() const { return m_lUnits; }
    const Unit& GetUnit(long u) const { return m_units[u]; }
    long AllpassLength(long channel, long k) const { return m_alAllpass[channel][k]; }
    float WetGain() const { return m_fWet; }
    float DryGain() const { return m_fDry; }
    float LowBandGain() const { return m_fLowGain; }
    long DryDelay() const { return m_lDryDelay; }
    long InputLineLength() const { return m_lInputLength; }
    long AllpassLineLength() const { return m_lAllpassLength; }
    // True while the lines are being cleared after a shape change; the output is silent meanwhile.
    bool Clearing() const { return m_bClearPending; }

private:
    struct Lines {
        float* input;
        float* combs[2 * kMaxUnits];
        float* allpasses[4];
    };
    ChannelState* States() const { return static_cast<ChannelState*>(m_states.Get()); }
    float* LineBlock() const { return m_lines.data(); }
    Lines ChannelLines(long channel) const;
    void LayOut(float rate);
    void BuildUnits(float predelay, float attack, float decay, float sustain, float hold, float release, float rate);
    void ClearStep();
    void RunChunk(float* in, long inStride, float* out, long outStride, long frames, long channel);

    // Blocks run in chunks shorter than the shortest comb round trip, one unit at a time.
    static constexpr long kChunk = 256;
    float m_afSum[kChunk] {};

    GMemBlock m_states;
    kernelmemory::FloatLine m_lines;
    // Floats of line per channel as laid out now, and what the block holds per channel.
    long m_lChannelLength = 0;
    long m_lChannelCapacity = 0;
    long m_lClearRemaining = 0;
    bool m_bClearPending = false;
    std::int32_t m_lInputLength = 0;
    std::int32_t m_lAllpassLength = 0;
    float m_fLayoutRate = 0.0f;

    std::int32_t m_lUnits = 0;
    Unit m_units[kMaxUnits] {};
    std::int32_t m_alAllpass[2][4] {};
    float m_fWet = 0.0f;
    float m_fDry = 0.0f;
    float m_fLowGain = 0.0f;
    // The units' summed response, root mean square over the units, per unit of input.
    float m_fResponse = 0.0f;
    std::int32_t m_lDryDelay = 0;
    float m_fHighA0 = 0.0f;
    float m_fHighB1 = 0.0f;
    float m_fHighB2 = 0.0f;
    float m_fLowA0 = 0.0f;
    float m_fLowB1 = 0.0f;
    float m_fLowB2 = 0.0f;
    float m_fHighPassA0 = 0.0f;
    float m_fHighPassB1 = 0.0f;
    float m_fHighPassB2 = 0.0f;
    std::int32_t m_lRegionGate = 0;

    // The values the units and filters were last built from; a rate change rebuilds both.
    float m_fPredelay = 0.0f;
    float m_fAttack = 0.0f;
    float m_fDecay = 0.0f;
    float m_fSustain = 0.0f;
    float m_fHold = 0.0f;
    float m_fRelease = 0.0f;
    float m_fDensity = 0.0f;
    float m_fSpread = 0.0f;
    float m_fCrossover = 0.0f;
    float m_fLowLevel = 0.0f;
    float m_fHighCut = 0.0f;
    float m_fShapeRate = 0.0f;
    float m_fFilterRate = 0.0f;
};
