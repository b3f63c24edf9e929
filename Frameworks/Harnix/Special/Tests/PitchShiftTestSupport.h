#pragma once
// What the pitch shifter's kernel and shell tests share: the rate they run at and
// their test tone.
#include "Harnix/Special/Tests/ToneLevel.h"

#include <cstddef>
#include <vector>

namespace pitchshifttest {

constexpr float kRate = 44100.0f;

// A sine at half scale.
inline std::vector<float> Sine(std::size_t n, double frequency, double rate = kRate)
{
    return specialtest::Sine(n, frequency, 0.5, rate);
}

} // namespace pitchshifttest
