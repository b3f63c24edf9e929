#pragma once
// Signals and comparisons shared by the room reverbs' kernel and shell tests.
#include "TestSupport/TestNoise.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace roomreverbtest {

constexpr float kRate = 44100.0f;

// Half-scale white noise; the seed picks the sequence.
inline std::vector<float> Noise(std::size_t frames, unsigned seed) { return testsupport::Noise(frames, seed); }

// Two signals alike frame by frame, within the tolerance.
inline void ExpectSame(const std::vector<float>& a, const std::vector<float>& b, float tolerance = 0.0f)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], tolerance) << "frame " << i;
}

} // namespace roomreverbtest
