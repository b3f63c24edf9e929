#pragma once
// Small pieces every dynamics kernel shares: argument clamps that say when they
// changed something, the one-pole time coefficient of a time in milliseconds,
// the sample guard against values no signal holds, and ring sizes.
#include <cmath>

namespace dynamics {

// Far above any audio level, far below where a squared level or a filter could overflow.
inline constexpr float kSampleLimit = 1e15f;

// Limits v to [lo, hi]; NaN becomes lo. Sets clamped when v changed.
inline float ClampArgument(float v, float lo, float hi, bool& clamped)
{
    if (v >= lo && v <= hi)
        return v;
    clamped = true;
    return v > hi ? hi : lo;
}

// 1 − exp(−2300 / (rate × ms)): about 90 % of a step is covered in ms milliseconds; 0 ms jumps.
inline float TimeCoefficient(float ms, float rate)
{
    return ms == 0.0f ? 1.0f : 1.0f - std::exp(-2300.0f / (rate * ms));
}

// A sample as a detector or a recursion may take it: NaN and infinities would stay in
// their state for good, so NaN reads as silence and everything else is limited.
inline float SaneSample(float v)
{
    if (v >= -kSampleLimit && v <= kSampleLimit)
        return v;
    return v > 0.0f ? kSampleLimit : (v < 0.0f ? -kSampleLimit : 0.0f);
}

// The smallest power of two not below frames (1 for anything below 2).
inline long PowerOfTwoAtLeast(long frames)
{
    long length = 1;
    while (length < frames)
        length <<= 1;
    return length;
}

} // namespace dynamics
