#pragma once
// The coefficient records of the EQ kernels: the set in use, the target of a
// glide, the per-sample steps and the copy taken at a block's start all share
// one of these shapes, with the samples the glide still has to run.
#include <algorithm>
#include <cstdint>

template <class T> struct BasicCoefficientSet {
    T c[5] {};
    std::int32_t count = 0;
};
using CoefficientSet = BasicCoefficientSet<float>;
using DoubleCoefficientSet = BasicCoefficientSet<double>;

// Every channel runs a block's glide from the same start: channel 0 keeps where the block
// starts, the others go back there.
template <class T> void StartChannel(long channel, BasicCoefficientSet<T>& current, BasicCoefficientSet<T>& blockStart)
{
    if (channel == 0)
        blockStart = current;
    else
        current = blockStart;
}

// A running glide ended where it heads: the target in use at once.
template <class T> void LandOnTarget(BasicCoefficientSet<T>& current, const BasicCoefficientSet<T>& target)
{
    if (current.count > 0) {
        current = target;
        current.count = 0;
    }
}

// A new design in use at once, or reached in a straight line over `samples` from the set in use.
template <class T>
void GlideTo(const T (&design)[5], bool gliding, std::int32_t samples, BasicCoefficientSet<T>& current,
    BasicCoefficientSet<T>& target, BasicCoefficientSet<T>& step)
{
    if (!gliding) {
        current = BasicCoefficientSet<T> {};
        std::copy(design, design + 5, current.c);
        return;
    }
    for (int i = 0; i < 5; ++i) {
        target.c[i] = design[i];
        step.c[i] = (design[i] - current.c[i]) / static_cast<T>(samples);
    }
    current.count = samples;
}
