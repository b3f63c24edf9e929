#pragma once
// Keeps samples that no signal holds out of every effect, so that no filter,
// line or detector ever holds more than a sane multiple of full scale: a
// sample beyond kInputLimit reads as the limit, and one that no signal chain
// produces (an infinity, NaN, or beyond kOverflow, a value on its way to
// infinity) as silence. A subnormal sample reads as 0 as well: a host that
// does not flush them would otherwise pay for them in every filter.
// Clean blocks pass untouched; a block with such a sample is read from a
// bounded copy, so the host's buffers stay as they were.
#include "Harnix/DSP/SDXfer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

class InputGuard {
public:
    // +24 dBFS: a power of two, so that one comparison of the bits finds every sample beyond it.
    static constexpr float kInputLimit = 16.0f;
    // +96 dBFS.
    static constexpr float kOverflow = 65536.0f;
    static constexpr float kSmallestNormal = std::numeric_limits<float>::min();

    // A sample as the effects read it.
    static float Bounded(float x)
    {
        if (x >= -kInputLimit && x <= kInputLimit)
            return std::fabs(x) < kSmallestNormal ? 0.0f : x;
        if (x > kInputLimit && x <= kOverflow)
            return kInputLimit;
        if (x < -kInputLimit && x >= -kOverflow)
            return -kInputLimit;
        return 0.0f;
    }
    // Whether every sample of a channel lies within the limit and none is subnormal.
    static bool IsBounded(const SDXfer& channel);

    // Room for blocks of this many frames on this many channel descriptors; control side.
    void Prepare(long descriptors, long frames);
    // The descriptors the effect should read for these: the same array when every channel is within the
    // limit, else a copy whose unbounded channels point at bounded copies of their samples (a channel that
    // comes twice, as a key beside its input, is copied once). A block longer than the room prepared is
    // bounded where it lies.
    SDXfer* Bound(SDXfer* descriptors, long count);

private:
    static constexpr long kMaxDescriptors = 4;
    SDXfer m_bounded[kMaxDescriptors] {};
    std::vector<float> m_samples;
    long m_frames = 0;
    long m_descriptors = 0;
};
