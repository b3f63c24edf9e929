#pragma once
// What kernels' Setup and Reset share: the status of a channel layout, the
// tenth-second delay line, and memory blocks allocated cleared in one go (all
// or none) and cleared again.
#include "Harnix/KernelMath.h"
#include "Strennic/GMemBlock.h"
#include "Strennic/GSysMemoryException.h"

#include <cstring>
#include <initializer_list>
#include <utility>

namespace kernelmemory {

// 0 for 1 → 1 and 2 → 2; −1002 when the counts differ (before anything else), else −1001.
inline long LayoutStatus(long inputs, long outputs)
{
    if (outputs != inputs)
        return -1002;
    return inputs == 1 || inputs == 2 ? 0 : -1001;
}

// The smallest power of two not below a tenth of a second at the rate, limited as Coefficients limits it.
inline long TenthSecondLine(float sampleRate)
{
    bool clamped = false;
    const float rate = harnix::ClampArgument(sampleRate, 11000.0f, 200000.0f, clamped);
    return harnix::PowerOfTwoAtLeast(static_cast<long>(0.1f * rate));
}

// Allocates every block with its size in bytes, cleared; when one fails, frees them all and throws.
inline void AllocateCleared(std::initializer_list<std::pair<GMemBlock*, unsigned long>> blocks)
{
    for (const auto& [block, bytes] : blocks) {
        if (!block->Allocate(bytes, true)) {
            for (const auto& allocated : blocks)
                allocated.first->Free();
            throw GSysMemoryException();
        }
    }
}

inline void Clear(std::initializer_list<GMemBlock*> blocks)
{
    for (GMemBlock* block : blocks)
        if (block->Get())
            std::memset(block->Get(), 0, block->GetSize());
}

} // namespace kernelmemory
