#pragma once
// The modulated delay of Chorus, Flanger and Modulation Delay: per channel a
// short line read at a position that two blended triangle LFOs move, mixed
// with the dry signal and fed back; an anti-pitch stage can run the movement
// the other way through a second line, and true analog passes the dry part
// through two all-pass sections. Every target glides per sample.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>

class CModDelay : public CBasicFX {
public:
    // The controllers' ranges, which the modulated delays' rows offer and Coefficients clamps to.
    static constexpr ParameterRange kPercent { 0.0f, 100.0f }; // Mix, Offset, Width, LFO Mix, Volume Modulation
    static constexpr ParameterRange kRate { 0.0f, 20.0f };
    static constexpr ParameterRange kFeedback { -99.0f, 99.0f };
    static constexpr ParameterRange kStereoPhase { -180.0f, 180.0f };
    static constexpr ParameterRange kCorner { 20.0f, 20000.0f };
    // Where the kernel takes another range than the control offers: a stereo phase to 360 degrees;
    // analog corners from 1 Hz, held below 0.45 of the rate where the all-pass stays stable (at
    // 44.1 kHz 19845 Hz, just under the control's top).
    static constexpr ParameterRange kStereoPhaseAccepted { -180.0f, 360.0f };
    static constexpr float kLowestCorner = 1.0f;
    static_assert(Contains(kStereoPhaseAccepted, kStereoPhase) && kLowestCorner <= kCorner.minimum);

    struct ChannelRecord {
        float lfo1; // sawtooth phase in [−1, 1)
        float modulation; // the glided modulation delay in samples
        float lfo2;
        std::int32_t writeIndex;
        float mix; // smoothed mix
        float feedback; // smoothed feedback
        float allPass1;
        float allPass2;
    };
    // The kernel's inputs in Coefficients order, named as Modulation Delay's controllers.
    struct Parameters {
        float mix = 0.0f; // %
        float offset = 0.0f; // %: base delay 10 × trunc(offset) + 1 samples
        float width = 0.0f; // %: 10 samples per %
        float rate1 = 0.0f; // Hz
        float rate2 = 0.0f; // Hz
        float lfoMix = 0.0f; // %
        float feedback = 0.0f; // %
        float volumeModulation = 0.0f; // %
        float antiPitch = 0.0f; // 0 or 1
        float constantModulation = 0.0f; // 0 or 1
        float stereoPhase = 0.0f; // degrees
        float trueAnalog = 0.0f; // on when exactly 1
        float analogLeft = 100.0f; // Hz
        float analogRight = 100.0f; // Hz
        float rightRate1 = 0.0f; // Hz, with stereo free
        float rightRate2 = 0.0f; // Hz, with stereo free
        float stereoFree = 0.0f; // 0 link, 1 free
    };

    CModDelay() = default;
    ~CModDelay() override = default;

    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    virtual long Coefficients(float mix, float offset, float width, float rate1, float rate2, float lfoMix,
        float feedback, float volumeModulation, float antiPitch, float constantModulation, float stereoPhase,
        float trueAnalog, float analogLeft, float analogRight, float rightRate1, float rightRate2, float stereo,
        float sampleRate);
    long Coefficients(const Parameters& p, float sampleRate);
    long RegionGate() const { return m_lRegionGate; }
    long GetSrc() const { return m_lNumInputs; }
    long GetDst() const { return m_lNumOutputs; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    long LineLength() const { return m_lLineLength; }
    long BaseDelay() const { return m_lBaseDelay; }
    float Depth() const { return m_fDepth; }
    float AntiPitchFactor() const { return m_fAntiPitchFactor; }
    float PhaseOffset() const { return m_fPhaseOffset; }
    float AllPassCoefficient(long channel) const { return m_fAllPass[channel & 1]; }
    bool Linked() const { return m_lLinked != 0; }
    const ChannelRecord* Record(long channel) const
    {
        return channel >= 0 && channel < m_lNumInputs && m_records.Get() ? &Records()[channel] : nullptr;
    }
    // The anti-pitch factor k of a mix share x in 0 … 1.
    static float AntiPitchFactorFor(float x);

private:
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(m_records.Get()); }
    float* Line(int which) const { return m_pLines[which]; }
    // With the wet part faded out entirely a channel passes its input.
    bool CopiesInput(const ChannelRecord& r) const;
    // A channel's record at the start of a block: its stereo offset, handed on to the next channel when linked.
    void StartChannel(long channel);
    // The block of one channel or of two side by side, in the variant its settings call for.
    template <int Channels>
    void Dispatch(ChannelRecord* const* records, const float* const* in, const long* inStride, float* const* out,
        const long* outStride, long frames);
    template <bool TrueAnalog, bool AntiPitch, bool AtRestGlides, int Channels>
    void Run(ChannelRecord* const* records, const float* const* in, const long* inStride, float* const* out,
        const long* outStride, long frames) const;

    GMemBlock m_records;
    GMemBlock m_memory;
    float* m_pLines[4] = { nullptr, nullptr, nullptr, nullptr };
    std::int32_t m_lLineLength = 0;
    std::uint32_t m_ulMask = 0;
    float m_fLfo1Increment[2] = { 0.0f, 0.0f };
    float m_fLfo2Increment[2] = { 0.0f, 0.0f };
    float m_fDepth = 0.0f;
    // The depth of the previous call, which constant modulation keeps while its rate is 0.
    float m_fPreviousDepth = 0.0f;
    std::int32_t m_lBaseDelay = 1;
    float m_fFeedbackTarget = 0.0f;
    float m_fMixTarget = 0.0f;
    float m_fVolumeModulation = 0.0f;
    float m_fAntiPitchFactor = 0.0f;
    float m_fPhaseOffset = 0.0f;
    float m_fLfo1Weight = 1.0f;
    float m_fLfo2Weight = 0.0f;
    float m_fAllPass[2] = { 0.0f, 0.0f };
    std::int32_t m_lRegionGate = 0;
    std::int32_t m_lTrueAnalog = 0;
    std::int32_t m_lAntiPitch = 0;
    std::int32_t m_lLinked = 1;
};
