#pragma once
// The coefficient records of the EQ kernels: the set in use, the target of a
// glide, the per-sample steps and the copy taken at a block's start all share
// one of these shapes, with the samples the glide still has to run.
#include <cstdint>

struct CoefficientSet {
    float c[5] {};
    std::int32_t count = 0;
};

struct DoubleCoefficientSet {
    double c[5] {};
    std::int32_t count = 0;
};
