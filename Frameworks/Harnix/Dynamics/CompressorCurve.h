#pragma once
// The static curve of the compressor family: a 1024-point table of gain
// factors over the key level (index / 1023 of full scale), built from
// threshold, ratio and knee, and the output gain with its automatic make-up.
// A ratio of 1 and above compresses above the curve's start, a ratio below 1
// raises the gain there (an upward expander). The kernel reads it per sample;
// an editor keeps a copy of its own for drawing, so that it never touches the
// table the render thread reads.
#include "Harnix/Controllers/ParameterRange.h"

#include <array>

class CompressorCurve {
public:
    static constexpr int kEntries = 1024;

    // The controllers' ranges, which the shells' rows offer and Clamp limits to. One curve serves
    // the compressors and the expander, so it takes the ratios and gains of both.
    static constexpr ParameterRange kThreshold { -50.0f, 0.0f };
    static constexpr ParameterRange kCompressorRatio { 1.0f, 30.0f };
    static constexpr ParameterRange kExpanderRatio { 0.5f, 1.0f };
    static constexpr ParameterRange kCompressorGain { -20.0f, 50.0f };
    static constexpr ParameterRange kExpanderGain { -50.0f, 20.0f };
    static constexpr ParameterRange kKnee { 0.0f, 1.0f };
    static constexpr ParameterRange kRatioAccepted { kExpanderRatio.minimum, kCompressorRatio.maximum };
    static constexpr ParameterRange kGainAccepted { kExpanderGain.minimum, kCompressorGain.maximum };
    static_assert(Contains(kRatioAccepted, kCompressorRatio) && Contains(kRatioAccepted, kExpanderRatio)
        && Contains(kGainAccepted, kCompressorGain) && Contains(kGainAccepted, kExpanderGain));

    struct Settings {
        float threshold = 0.0f; // dB, -50 … 0
        float ratio = 1.0f; // 0.5 … 30
        float knee = 0.0f; // 0 … 1
        float gain = 0.0f; // dB, -50 … 50
        float detection = 0.0f; // 0 peak, otherwise mean square
        float autoGain = 0.0f; // 0 off, otherwise on
    };

    // Limits each setting to its range (NaN to its lowest value); answers whether any changed.
    static bool Clamp(Settings& settings);

    // Curve start, output gain and table for clamped settings; the table is rebuilt only when
    // ratio, knee or threshold differ from those of the last build.
    void Set(const Settings& settings);
    // The next Set rebuilds the table whatever it is given.
    void Invalidate()
    {
        m_fLastRatio = 0.0f;
        m_fLastKnee = 0.0f;
        m_fLastThreshold = 0.0f;
    }

    // The gain factor at a key level given as a fractional table index; above 1022 the last entry.
    float Gain(float level) const
    {
        if (!(level < 1023.0f))
            return m_table[kEntries - 1];
        const long i = static_cast<long>(level);
        return m_table[i] + (m_table[i + 1] - m_table[i]) * (level - static_cast<float>(i));
    }
    // For each position (a fractional index 0 … 1023): the output gain times the gain factor;
    // 1.0 everywhere before the first Set.
    void GainRedCurve(float* out, const float* positions, long count) const;

    float OutputGain() const { return m_fOutGain; }
    float CurveStart() const { return m_fCurveStart; }
    const float* Table() const { return m_table.data(); }
    bool IsValid() const { return m_bValid; }

private:
    void Build(float ratio, float knee);

    float m_fCurveStart = 1.0f;
    float m_fOutGain = 1.0f;
    float m_fLastRatio = 0.0f;
    float m_fLastKnee = 0.0f;
    float m_fLastThreshold = 0.0f;
    bool m_bValid = false;
    std::array<float, kEntries> m_table {};
};
