#pragma once
// Per-frame arithmetic shared by the scalar instruction operations and the
// vector kernels, so both paths compute the same values.
#include <cstdint>

namespace loop {

// 16-bit samples become floats through this scale (about 1/32768), applied in double precision.
inline constexpr double kShortSampleScale = 3.05175781e-05;
// The exact power of two the vector kernels scale by.
inline constexpr float kShortSampleScaleExact = 1.0f / 32768.0f;

inline constexpr double kCrossfadeSteepGain = 1.414213;
inline constexpr double kCrossfadeShallowGain = 0.5857864;
inline constexpr double kCrossfadeShallowOffset = 0.4142136;

// A frame position wrapped into a loop of `modulus` frames (modulus > 0): never negative.
inline std::int64_t positiveModulo(std::int64_t value, std::int64_t modulus)
{
    std::int64_t result = value % modulus;
    return result < 0 ? result + modulus : result;
}

inline float sampleValue(std::int16_t sample) { return static_cast<float>(sample * kShortSampleScale); }
inline float sampleValue(float sample) { return sample; }

// An approximately equal-power pair of gains for x in [0, 1]; fade-out(x) mirrors fade-in(1 - x).
struct CrossfadeGains {
    float fadeIn;
    float fadeOut;
};

inline CrossfadeGains crossfadeGains(double x)
{
    if (x < 0.5)
        return { static_cast<float>(kCrossfadeSteepGain * x), static_cast<float>(1.0 - kCrossfadeShallowGain * x) };
    return { static_cast<float>(kCrossfadeShallowGain * x + kCrossfadeShallowOffset),
        static_cast<float>(kCrossfadeSteepGain * (1.0 - x)) };
}

// The gains of frame `frame` of a crossfade `length` frames long.
inline CrossfadeGains crossfadeGainsAt(std::uint64_t frame, std::uint64_t length)
{
    return crossfadeGains(static_cast<double>(frame) / static_cast<double>(length));
}

// One crossfaded output value: 16-bit sources are mixed raw and scaled afterwards.
inline float crossfadeValue(std::int16_t out, std::int16_t in, CrossfadeGains gains)
{
    const float sum = static_cast<float>(in) * gains.fadeIn + static_cast<float>(out) * gains.fadeOut;
    return static_cast<float>(sum * kShortSampleScale);
}

inline float crossfadeValue(float out, float in, CrossfadeGains gains)
{
    return in * gains.fadeIn + out * gains.fadeOut;
}

} // namespace loop
