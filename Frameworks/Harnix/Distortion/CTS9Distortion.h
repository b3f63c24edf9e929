#pragma once
// The ClipDistortion kernel: splits off what lies above a tone frequency,
// soft-clips it with adjustable asymmetry at eight times the rate (behind a
// 10 kHz low-pass) and smooths it with the clip filter, mixes it with the dry
// signal, and ends with a one-pole low-pass (the sum filter) and a first-order
// high shelf.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>

class CTS9Distortion : public CBasicFX {
public:
    struct ChannelRecord {
        float z; // tone split
        float s1; // clip filter
        float s2; // sum filter
        float v; // shelf
        float w1; // oversampled low-pass
        float w2;
        float previous; // the last high-passed sample
        std::int32_t spare;
    };
    static_assert(sizeof(ChannelRecord) == 8 * 4);

    // The input and output gains are applied as given within this many dB either way.
    static constexpr float kGainLimit = 200.0f;
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to. Input and
    // Output Gain are the exception: the kernel applies any gain within ±kGainLimit as given.
    static constexpr ParameterRange kDrive { 0.0f, 50.0f };
    static constexpr ParameterRange kFrequency { 20.0f, 20000.0f }; // Clip Tone, the filters, Tone Frequency
    static constexpr ParameterRange kSymmetry { -100.0f, 100.0f };
    static constexpr ParameterRange kMix { 0.0f, 100.0f };
    static constexpr ParameterRange kGain { -30.0f, 30.0f }; // Tone, Input and Output Gain
    static_assert(Contains({ -kGainLimit, kGainLimit }, kGain));

    long Setup(long inputs, long outputs);
    long Reset();
    // Clip Drive (dB), Clip Tone (Hz), Clip Symmetry (%), Mix (%), Clip Filter (Hz), Sum Filter
    // (Hz), Tone Gain (dB), Tone Freqency (Hz), Input Gain (dB), Output Gain (dB) and the sample
    // rate; answers kClamped when an argument was out of range.
    long Coefficients(float clipDrive, float clipTone, float clipSymmetry, float mix, float clipFilter, float sumFilter,
        float toneGain, float toneFrequency, float inputGain, float outputGain, float sampleRate);

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    struct Coefficient {
        float inputGain, softness, positive, negative, tone, clipFilter, sumFilter, shelfGain, shelfFeedback, dry, wet,
            b0, a1, a2;
    };
    const Coefficient& GetCoefficients() const { return m_c; }
    const ChannelRecord* Record(long channel) const
    {
        return channel >= 0 && channel < m_lNumOutputs && m_records.Get() ? &Records()[channel] : nullptr;
    }

private:
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(m_records.Get()); }

    GMemBlock m_records;
    Coefficient m_c {};
};
