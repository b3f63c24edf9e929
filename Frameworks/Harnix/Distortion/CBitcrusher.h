#pragma once
// The Bitcrusher kernel: drives the signal, shapes it against a clip level by
// clipping, wrapping or folding, and unless it runs at full resolution and
// rate, replaces each window of N frames by its mean quantised to 2^(bits − 1)
// steps per unit and holds it for the next N frames. The window runs on across
// blocks and starts empty after set-up, Reset and every coefficient change.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>
#include <memory>

class CBitcrusher : public CBasicFX {
public:
    struct ChannelRecord {
        float accumulator;
        float held;
        std::int32_t counter;
    };
    static_assert(sizeof(ChannelRecord) == 3 * 4);

    // One period of the editor's sine in 134 samples and its closing sample.
    static constexpr long kGraphSamples = 135;
    // Variants: the clip mode alone (0 clip, 1 wrap, 2 fold), or followed by the reductions (3 … 5).
    enum : long { kClip = 0, kWrap, kFold, kClipReduced, kWrapReduced, kFoldReduced };
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kDrive { 0.0f, 50.0f };
    static constexpr ParameterRange kClipLevel { -10.0f, 0.0f };
    static constexpr ParameterRange kClipMode { 1.0f, 3.0f };
    static constexpr ParameterRange kResolution { 1.0f, 24.0f };
    static constexpr ParameterRange kDownsampling { 1.0f, 40.0f };

    CBitcrusher();
    ~CBitcrusher() override;

    long Setup(long inputs, long outputs);
    long Reset();
    // Drive (dB), clip level (dB), clip mode (1 clip, 2 wrap, 3 fold), resolution (bits) and the
    // downsampling factor; answers kClamped when an argument was out of range.
    long Coefficients(float drive, float clipLevel, float clipMode, float resolution, float downsampling);
    // The editor's graph: one sine period through the current settings, as pixel offsets
    // (value × −55) in points 3 … min(count, 135) + 2; the other points of count are 0. Answers 1
    // without the sine table. points must hold min(count, 135) + 3 entries.
    long GetGraphic(long* points, long count);

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    // The shapes against a clip level L: a positive overshoot wraps into (0, L] or folds into
    // [0, L], a negative one into [−L, 0); the sign never changes. Their cost stays bounded for
    // any value, infinities included.
    static float Wrap(float x, float level);
    static float Fold(float x, float level);

    // The class-wide sine table, there while any kernel lives.
    static const float* SineTable();
    static long Instances();

    float DriveGain() const { return m_fDrive; }
    float ClipLevel() const { return m_fClip; }
    long Factor() const { return m_lFactor; }
    float Steps() const { return m_fSteps; }
    long Variant() const { return m_lVariant; }
    const ChannelRecord* Record(long channel) const
    {
        return channel >= 0 && channel < m_lNumOutputs && m_records.Get() ? &Records()[channel] : nullptr;
    }

private:
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(m_records.Get()); }
    template <long V>
    void Run(const float* in, long inStride, float* out, long outStride, long frames, ChannelRecord& record) const;
    void RunVariant(
        const float* in, long inStride, float* out, long outStride, long frames, ChannelRecord& record) const;

    GMemBlock m_records;
    float m_fDrive = 1.0f;
    float m_fClip = 1.0f;
    float m_fInverseFactor = 1.0f;
    std::int32_t m_lFactor = 1;
    float m_fSteps = 1.0f;
    float m_fInverseSteps = 1.0f;
    std::int32_t m_lVariant = kClip;
    std::unique_ptr<float[]> m_graph;
    std::int32_t m_lGraphFlag = 0;
};
