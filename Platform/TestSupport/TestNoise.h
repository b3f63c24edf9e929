#pragma once
// A reproducible white noise for tests and benchmarks: a linear congruential
// generator, so that every machine plays the same samples.
#include <cstddef>
#include <vector>

namespace testsupport {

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

} // namespace testsupport
