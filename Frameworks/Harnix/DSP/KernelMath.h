#pragma once
// Small pieces the effect kernels share: argument clamps that say when they
// changed something, the rates they work at, the one-pole coefficients of a time in milliseconds and
// of a corner frequency, a one-pole low-pass step in the trapezoidal form and the glide of a coefficient, the
// guard against samples no signal holds, the soft saturation curve, a soft
// ceiling for feedback loops and one for an effect's output, the limit that keeps a filter frequency below Nyquist, and
// line sizes. Their input is bounded by the shell (InputGuard.h).
#include "Harnix/Controllers/ParameterRange.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace harnix {

// π and 2π as the kernels write them.
inline constexpr double kPi = 3.14159265359;
inline constexpr double kTwoPi = 6.28318530718;

// Added to a filter's input so that its state never decays into denormal numbers.
inline constexpr float kGuard = 1e-10f;

// The sample rates a kernel works at; others are clamped into this range.
inline constexpr float kLowestRate = 11000.0f;
inline constexpr float kHighestRate = 200000.0f;
// The rate a kernel or an effect assumes until it is told one, and where a rate out of range falls back to.
inline constexpr float kDefaultRate = 44100.0f;

// Above this share of the rate an all-pass or one-pole corner's coefficient leaves (0, 1) and the
// stage turns unstable.
inline constexpr float kHighestCorner = 0.45f;

// Limits v to [lo, hi]; NaN becomes lo. Sets clamped when v changed.
inline float ClampArgument(float v, float lo, float hi, bool& clamped)
{
    if (v >= lo && v <= hi)
        return v;
    clamped = true;
    return v > hi ? hi : lo;
}

inline float ClampArgument(float v, ParameterRange range, bool& clamped)
{
    return ClampArgument(v, range.minimum, range.maximum, clamped);
}

// 1 − exp(−2300 / (rate × ms)): about 90 % of a step is covered in ms milliseconds; 0 ms jumps.
inline float TimeCoefficient(float ms, float rate)
{
    return ms == 0.0f ? 1.0f : 1.0f - std::exp(-2300.0f / (rate * ms));
}

// 1 ÷ (1 + cot(π·f ÷ rate)): the one-pole coefficient of a corner frequency.
inline float CornerCoefficient(float frequency, float rate)
{
    const auto w = static_cast<float>(3.14159265359 * frequency / rate);
    return 1.0f / (std::cos(w) / std::sin(w) + 1.0f);
}

// One step of a first-order low-pass of corner coefficient g (above) in the trapezoidal form (the high-pass is
// the input less it). Up to a corner of a quarter of the rate (g <= 1/2) its state stays within the signal's
// peak, so a corner that moves goes on from the signal's own level; above, it swings at up to g / (1 - g)
// times that (7 times for 20 kHz at 44.1 kHz), which a lower corner would hand on at once: a corner that
// falls from there while the filter runs glides (below). Answers the low-pass; T is float or a register of floats.
template <class T> inline T OnePoleLowPass(T x, float g, T& state)
{
    const T v = (x - state) * g;
    const T y = v + state;
    state = y + v;
    return y;
}

// A coefficient gliding to a new design, one pole per step: the rate 1 / (cot(1 / (2 rate T)) + 1) for a glide
// of T seconds, and the steps the glide runs, trunc(4.6 T rate), after which it is within 1 % of its target.
inline float GlideRate(float seconds, float rate)
{
    const double angle = 1.0f / (2.0f * rate * seconds);
    return static_cast<float>(1.0 / (std::cos(angle) / std::sin(angle) + 1.0));
}
inline std::int32_t GlideLength(float seconds, float rate)
{
    return static_cast<std::int32_t>(static_cast<double>(seconds) * 4.6 * static_cast<double>(rate));
}
// Where a one-pole glide from start must head so that after `steps` steps of rate k it stands on target: cut
// off at 1 % of its way, a glide towards target itself would end in a step, a click where the coefficients are
// sensitive (low corners, deep shelves).
inline float GlideAim(float start, float target, float k, long steps)
{
    const double left = std::pow(1.0 - static_cast<double>(k), static_cast<double>(steps));
    if (!(left < 1.0))
        return target;
    return static_cast<float>(target - (static_cast<double>(start) - target) * left / (1.0 - left));
}

// A value up to the knee passes as it is; one beyond bends smoothly (with the slope 1 at the knee) towards
// the limit and never reaches it.
inline float BendTowards(float v, float knee, float limit)
{
    const float magnitude = std::fabs(v);
    if (magnitude <= knee)
        return v;
    const float u = (magnitude - knee) / (limit - knee);
    return std::copysign(knee + (limit - knee) * u / (1.0f + u), v);
}

// A ceiling for feedback loops: bends from 0.9 (-0.9 dBFS) towards full scale.
inline float SoftCeiling(float v) { return BendTowards(v, 0.9f, 1.0f); }

// The most an effect hands on, +24 dBFS, and where an effect whose gains can stack past it starts bending
// towards it, +18 dBFS: far beyond what any setting gives a signal below full scale.
inline constexpr float kOutputLimit = 15.848932f;
inline constexpr float kOutputKnee = 7.943282f;
inline float OutputCeiling(float v) { return BendTowards(v, kOutputKnee, kOutputLimit); }

// The soft saturation: limited to −1..1, then y × (1.5 − 0.5·y²); NaN reads as −1.
inline float SoftSaturate(float v)
{
    // Single min and max instructions; std::min keeps NaN, which std::max then turns into -1.
    const float y = std::max(-1.0f, std::min(v, 1.0f));
    return y * (1.5f - 0.5f * y * y);
}

// Above the Nyquist frequency the one-pole and two-pole designs turn unstable; at the usual
// rates every frequency of a control lies below this limit and is left alone.
inline double BelowNyquist(double frequency, double rate)
{
    const double limit = 0.49 * rate;
    return frequency < limit ? frequency : limit;
}

// cot(π·f / rate) in double precision, with π as the kernels write it.
inline double Cotangent(double frequency, double rate) { return 1.0 / std::tan(3.14159265359 * frequency / rate); }

// The smallest power of two not below frames (1 for anything below 2).
inline long PowerOfTwoAtLeast(long frames)
{
    long length = 1;
    while (length < frames)
        length <<= 1;
    return length;
}

} // namespace harnix
