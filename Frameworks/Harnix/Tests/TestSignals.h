#pragma once
// The test signals the effect families feed their kernels and shells: a unit
// impulse, a sine computed in double precision, a reproducible white noise
// from a linear congruential generator (the same samples on every machine),
// and full-scale white or pink noise made from it.
#include "TestSupport/TestNoise.h"

#include <algorithm>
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

using testsupport::Noise;

// Full-scale noise, white or pink (white through a three-pole approximation of -3 dB per octave), its peak at 1.
inline std::vector<float> FullScaleNoise(std::size_t frames, bool pink, unsigned seed = 4242)
{
    std::vector<float> noise = Noise(frames, seed, 1.0f);
    if (pink) {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        for (float& x : noise) {
            b0 = 0.99765f * b0 + x * 0.0990460f;
            b1 = 0.96300f * b1 + x * 0.2965164f;
            b2 = 0.57000f * b2 + x * 1.0526913f;
            x = b0 + b1 + b2 + x * 0.1848f;
        }
    }
    float peak = 0.0f;
    for (float x : noise)
        peak = std::max(peak, std::fabs(x));
    for (float& x : noise)
        x /= peak;
    return noise;
}

} // namespace harnixtest
