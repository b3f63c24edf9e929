/*
 * Builds the table of gain factors over key level and the output gain that goes with it. Settings
 * pass through Clamp first, since Set divides by the ratio without checking it. Set finds the
 * curve's start, rebuilds the table if needed and then derives the output gain, which may depend
 * on the table's last entry. GainRedCurve reads the result for drawing.
 */
#include "Harnix/Dynamics/CompressorCurve.h"

#include "Harnix/Dynamics/DynamicsMath.h"

#include <cmath>

bool CompressorCurve::Clamp(Settings& s)
{
    using dynamics::ClampArgument;
    bool clamped = false;
    s.threshold = ClampArgument(s.threshold, kThreshold, clamped);
    s.ratio = ClampArgument(s.ratio, kRatioAccepted, clamped);
    s.gain = ClampArgument(s.gain, kGainAccepted, clamped);
    s.knee = ClampArgument(s.knee, kKnee, clamped);
    s.detection = ClampArgument(s.detection, 0.0f, 1.0f, clamped);
    s.autoGain = ClampArgument(s.autoGain, 0.0f, 1.0f, clamped);
    return clamped;
}

void CompressorCurve::Set(const Settings& s)
{
    const float ratio = s.ratio;
    const float knee = s.knee;
    // A threshold of -20 dB starts the curve at 0.1. Knee 1 with ratio 2 then multiplies that by
    // 0.5 twice, giving 0.025.
    float start = static_cast<float>(std::pow(10.0, static_cast<double>(s.threshold / 20.0f)));
    // A soft knee lets the curve leave unity below the threshold.
    if (knee != 0.0f)
        start = start * ((1.0f / (knee + 1.0f)) * (ratio >= 1.0f ? 1.0f - 1.0f / ratio : 1.0f - ratio));
    m_fCurveStart = start;

    // Clamped ratios are at least 0.5, so the stored ratio of 0 left by Invalidate or construction
    // forces a build.
    if (ratio != m_fLastRatio || knee != m_fLastKnee || s.threshold != m_fLastThreshold) {
        m_fLastRatio = ratio;
        m_fLastKnee = knee;
        m_fLastThreshold = s.threshold;
        Build(ratio, knee);
    }

    float out = static_cast<float>(std::pow(10.0, static_cast<double>(s.gain / 20.0f)));
    // Full scale then leaves at full scale.
    if (s.autoGain != 0.0f) {
        // The table must be up to date here. At -20 dB, ratio 2 and no knee its last entry is
        // about 0.316, so the make-up is about 3.16, or 10 dB.
        out = out / m_table[kEntries - 1];
        if (s.detection != 0.0f)
            out = out * (0.5f / ratio + 0.5f);
    }
    m_fOutGain = out;
    m_bValid = true;
}

void CompressorCurve::Build(float ratio, float knee)
{
    const float start = m_fCurveStart;
    // Ratio 1 with a knee starts the curve at 0, and the curve is unity throughout.
    const long unity = start > 0.0f ? static_cast<long>(start * 1023.0f) : kEntries - 1;
    for (long i = 0; i <= unity && i < kEntries; ++i)
        m_table[static_cast<std::size_t>(i)] = 1.0f;
    const double e = static_cast<double>(knee) + 1.0;
    const double r = static_cast<double>(ratio);
    for (long i = unity + 1; i < kEntries; ++i) {
        // Level relative to the start. It is not below 1 here, which keeps the bases raised to e
        // below from going negative.
        const double x = static_cast<double>(static_cast<float>(i) / (start * 1023.0f));
        double entry;
        if (ratio >= 1.0f) {
            // Without a knee this is x^(-p): above the start the output rises by 1/R of the input's rise.
            const double p = 1.0 - 1.0 / r;
            entry = 1.0 - std::pow(1.0 - 1.0 / std::pow(x, p), e);
        } else {
            // Ratio 0.5 without a knee gives p = 0.5, so a level four times the start gets a gain
            // of 2.
            const double p = (1.0 - r) / e;
            entry = std::pow(std::pow(x, p) - 1.0, e) + 1.0;
        }
        m_table[static_cast<std::size_t>(i)] = static_cast<float>(entry);
    }
}

void CompressorCurve::GainRedCurve(float* out, const float* positions, long count) const
{
    for (long n = 0; n < count; ++n) {
        if (!m_bValid) {
            out[n] = 1.0f;
            continue;
        }
        float p = positions[n];
        // Positions beyond the table read its ends.
        if (!(p >= 0.0f))
            p = 0.0f;
        if (p > 1023.0f)
            p = 1023.0f;
        const long k = static_cast<long>(p);
        long k1 = k + 1;
        float f = p - static_cast<float>(k);
        // At position 1023 there is no next entry; index 0 with a fraction of 0 avoids reading
        // past the table and leaves the last entry.
        if (k1 > kEntries - 1) {
            k1 = 0;
            f = 0.0f;
        }
        out[n] = m_fOutGain * (m_table[k] + f * (m_table[k1] - m_table[k]));
    }
}
