#pragma once
// The first-order bilinear filters the distortion kernels share.
#include <cmath>

namespace distortion {

// The highest corner a bilinear first-order section is designed for, as a share of the rate: at
// half the rate its pole reaches the unit circle, beyond it the section feeds back above 1.
inline constexpr double kHighestCorner = 0.49;

// tan(π f / rate) in single precision, for f held below the highest corner.
inline float BilinearWarp(float frequency, float rate)
{
    const double f = std::fmin(static_cast<double>(frequency), kHighestCorner * static_cast<double>(rate));
    const auto x = static_cast<float>(f * 3.14159265359 / static_cast<double>(rate));
    return std::sin(x) / std::cos(x);
}

// The gain A of the first-order bilinear low-pass at f: A (1 + z⁻¹) / (1 + (2A − 1) z⁻¹).
inline float BilinearLowpassGain(float frequency, float rate)
{
    return 1.0f / (1.0f / BilinearWarp(frequency, rate) + 1.0f);
}

} // namespace distortion
