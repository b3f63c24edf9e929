#pragma once
// A time-domain pitch shifter: the input goes into a ring, two read heads move
// through it at the pitch ratio, and when the active head has drifted by one
// window the other restarts at the origin and the output cross-fades to it.
// The window is a fixed time, the largest whole number of detected pitch
// periods within it, or one period ("auto"). A two-pole low-pass filters the
// input before shifting up or the output after shifting down. Stereo runs with
// shared heads, or apart with the right channel shifted the inverse way. The
// low-passes run as trapezoidal state-variable sections (TwoPoleFilter), so a
// new shift goes on from the sound the tone filter holds.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/TwoPoleFilter.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>

class CPitchShift : public CBasicFX {
public:
    enum : std::int32_t { kTimingFixed = 0, kTimingAuto = 1, kTimingCepstrum = 2 };

    static constexpr ParameterRange kPercent { 0.0f, 100.0f }; // Mix, Crossfade
    static constexpr ParameterRange kSemitones { -12.0f, 12.0f };
    static constexpr ParameterRange kCents { -50.0f, 50.0f };
    // The Delay control offers 2 … 200 ms; the window the heads can use is held to 5 … 80 ms.
    static constexpr ParameterRange kDelay { 2.0f, 200.0f };
    static constexpr ParameterRange kDelayUsed { 5.0f, 80.0f };
    static_assert(Contains(kDelay, kDelayUsed));
    static constexpr ParameterRange kTimingMode { float(kTimingFixed), float(kTimingCepstrum) };
    static constexpr ParameterRange kStereoLink { 0.0f, 1.0f };

    struct ChannelRecord {
        // The band and low states of the tone filter and of the detector's low-pass.
        float toneBand, toneLow;
        float detectorBand, detectorLow;
        float dcLevel;
        float headA, headB; // offsets from the read origin, in samples
        float fade; // 0 hears head A, 1 head B
        float fadeStep;
        std::int32_t activeHead; // 0 A, 1 B
        std::uint32_t written; // w, wrapping
        float window; // 0: none set yet, the window length is used
        float envelope;
        float polarity, previousPolarity;
        std::uint32_t samples, lastCrossing;
        std::int32_t accumulated;
    };

    CPitchShift() = default;

    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    // Mix %, semitones, cents, delay ms, crossfade %, timing mode, stereo link, rate: 0 or kClamped.
    long Coefficients(float mix, float semitones, float cents, float delay, float crossfade, float timing,
        float stereoLink, float rate);
    long RegionGate() const { return m_lRegionGate; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float) override;
    using CBasicFX::Core;

    // The ring length for a rate: a power of two, at least a fifth of a second and long enough for
    // the oldest sample a fading head can reach at the longest window and crossfade.
    static long BufferLengthFor(float rate);

    long BufferLength() const { return m_lBufferLength; }
    float WetGain() const { return m_fWet; }
    float DryGain() const { return m_fDry; }
    float PitchStep() const { return m_fPitchStep; }
    float InversePitchStep() const { return m_fInversePitchStep; }
    float CrossfadeStep() const { return m_fCrossfadeStep; }
    float WindowLength() const { return m_fWindowLength; }
    float WriteLead() const { return m_fWriteLead; }
    bool PreFilter() const { return m_lPreFilter != 0; }
    bool PostFilter() const { return m_lPostFilter != 0; }
    bool InvertedStereo() const { return m_lInvertedStereo != 0; }
    long TimingMode() const { return m_lTimingMode; }
    const TwoPoleFilter::Coefficients& ToneFilter() const { return m_tone; }
    const ChannelRecord* Record(long channel) const
    {
        return channel >= 0 && channel < m_lNumOutputs && m_records.Get() ? &Records()[channel] : nullptr;
    }

private:
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(m_records.Get()); }
    float* Ring(long channel) const { return static_cast<float*>(m_memory.Get()) + channel * m_lCapacity; }
    void StartRecords();
    void AdoptBufferLength();
    // A window of one detected period, kept within what the ring holds for the heads.
    float PeriodWindow(float period, float step, long lead) const;
    // The record's window at a block start, or the window length while none is set.
    float StartWindow(const ChannelRecord& r, float step, long lead) const;

    GMemBlock m_records;
    GMemBlock m_memory;
    // Floats per channel in the delay memory: the ring for the highest rate, so that a new rate
    // only changes the length in use.
    std::int32_t m_lCapacity = 0;
    std::int32_t m_lBufferLength = 0;
    std::int32_t m_lWantedLength = 0;
    float m_fWet = 0.0f;
    float m_fDry = 1.0f;
    float m_fPitchStep = 0.0f;
    float m_fInversePitchStep = 0.0f;
    float m_fCrossfadeStep = 1.0f;
    float m_fWindowLength = 0.0f;
    float m_fWriteLead = 10.0f;
    TwoPoleFilter::Coefficients m_tone;
    TwoPoleFilter::Coefficients m_detector;
    float m_fRelease = 0.0f;
    float m_fCrossfadeFraction = 0.0f;
    std::int32_t m_lPreFilter = 1;
    std::int32_t m_lPostFilter = 0;
    std::int32_t m_lInvertedStereo = 0;
    std::int32_t m_lTimingMode = 0;
    std::int32_t m_lRegionGate = 0;
};
