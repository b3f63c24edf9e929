#pragma once
// The test signals the effect families feed their kernels and shells: a unit
// impulse, a sine computed in double precision, and a reproducible white noise
// from a linear congruential generator (the same samples on every machine).
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace harnixtest {

// 1 at frame `at`, silence elsewhere.
inline std::vector<float> Impulse(std::size_t frames, std::size_t at = 0)
{
    std::vector<float> impulse(frames, 0.0f);
    impulse[at] = 1.0f;
    return impulse;
}

// level x sin(2 pi frequency i / rate), the sine rounded to float before it is scaled.
inline std::vector<float> Sine(std::size_t frames, double frequency, double rate, float level = 0.5f)
{
    std::vector<float> sine(frames);
    for (std::size_t i = 0; i < frames; ++i)
        sine[i] = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate));
    return sine;
}

// Uniform noise in [-level, level) from the generator started at seed.
inline std::vector<float> Noise(std::size_t frames, unsigned seed, float level = 0.5f)
{
    std::vector<float> noise(frames);
    for (float& s : noise) {
        seed = seed * 1664525u + 1013904223u;
        s = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return noise;
}

} // namespace harnixtest
