#pragma once
// The memory of the look-ahead kernels (the gate and the limiter): one state
// record and one delay ring per channel, in two zeroed blocks.
#include "Harnix/DSP/KernelMemory.h"
#include "Harnix/Dynamics/DynamicsMath.h"

#include <algorithm>

namespace dynamics {

// Ring frames for a rate: rate × 0.1, at least leastFrames, rounded up to a power of two. A rate
// outside 11 … 200 kHz sizes for the highest, so a later rate change never outgrows the ring.
inline long LookaheadRingLength(float sampleRate, long leastFrames)
{
    const float rate
        = sampleRate >= harnix::kLowestRate && sampleRate <= harnix::kHighestRate ? sampleRate : harnix::kHighestRate;
    return PowerOfTwoAtLeast(std::max(static_cast<long>(rate * 0.1f), leastFrames));
}

// Replaces both blocks by zeroed ones for channels; when either cannot be had, frees both and
// throws GSysMemoryException.
inline void AllocateLookaheadMemory(
    GMemBlock& records, unsigned long recordBytes, GMemBlock& rings, long channels, long ringLength)
{
    const auto count = static_cast<unsigned long>(channels);
    kernelmemory::AllocateCleared({ { &records, count * recordBytes },
        { &rings, count * static_cast<unsigned long>(ringLength) * sizeof(float) } });
}

inline void ClearLookaheadMemory(GMemBlock& records, GMemBlock& rings) { kernelmemory::Clear({ &records, &rings }); }

} // namespace dynamics
