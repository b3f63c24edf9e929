#pragma once
// The test signals the effect families feed their kernels and shells: a unit
// impulse, a sine computed in double precision, and a reproducible white noise
// from a linear congruential generator (the same samples on every machine).
#include "TestSupport/TestNoise.h"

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

} // namespace harnixtest
