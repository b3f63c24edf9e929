#pragma once
// What the utility effects' tests share: the rate they run at, and the level of
// one frequency in the second half of a signal at that rate.
#include "Harnix/Special/Tests/ToneLevel.h"

#include <vector>

namespace utilitytest {

constexpr float kRate = 48000.0f;

inline double Level(const std::vector<float>& x, double frequency) { return specialtest::Level(x, frequency, kRate); }

} // namespace utilitytest
