#pragma once
// What kernels' Setup and Reset share: the status of a channel layout, the
// tenth-second delay line, memory blocks allocated cleared in one go (all or
// none) and cleared again, and lines sized for the highest rate.
#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GMemBlock.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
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
    const float rate = harnix::ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);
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

// A line of floats with room for the highest rate whose memory comes zeroed but untouched (calloc hands out
// fresh pages as they are): the kernel clears, and so makes resident, the part its current rate runs in, at
// set-up and at every reset, so that a render never waits on a fresh page while a line sized for 200 kHz costs
// a 48 kHz effect only what it uses.
class FloatLine {
public:
    FloatLine() = default;
    ~FloatLine() { Free(); }
    FloatLine(const FloatLine&) = delete;
    FloatLine& operator=(const FloatLine&) = delete;

    void Allocate(std::size_t count)
    {
        Free();
        m_pSamples = static_cast<float*>(std::calloc(count, sizeof(float)));
        if (!m_pSamples && count > 0)
            throw GSysMemoryException();
        m_size = m_pSamples ? count : 0;
    }
    void Free()
    {
        std::free(m_pSamples);
        m_pSamples = nullptr;
        m_size = 0;
    }
    float* data() const { return m_pSamples; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_pSamples == nullptr; }
    // Zeroes the first count values, or the whole line when it is shorter.
    void Clear(std::size_t count) const
    {
        if (m_pSamples)
            std::memset(m_pSamples, 0, std::min(count, m_size) * sizeof(float));
    }

private:
    float* m_pSamples = nullptr;
    std::size_t m_size = 0;
};

inline void Clear(std::initializer_list<GMemBlock*> blocks)
{
    for (GMemBlock* block : blocks)
        if (block->Get())
            std::memset(block->Get(), 0, block->GetSize());
}

} // namespace kernelmemory
