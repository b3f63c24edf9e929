/*
 * Holds at most one heap block, and frees the old one before the next is requested.
 */
#include "Strennic/Core/GMemBlock.h"

#include <cstdlib>
#include <cstring>

GMemBlock::~GMemBlock() { Free(); }

int GMemBlock::Allocate(unsigned long bytes, bool zero)
{
    Free();
    if (bytes == 0)
        return 0;
    // 16-byte alignment lets kernels run vector loops over the block.
    const unsigned long rounded = (bytes + 15) & ~15ul;
    // Within 15 bytes of the largest value the rounding wraps to 0, which is caught here.
    if (rounded < bytes)
        return 0;
    m_pMemory = std::aligned_alloc(16, rounded);
    if (!m_pMemory)
        return 0;
    if (zero)
        std::memset(m_pMemory, 0, rounded);
    // Keeps the requested size: 20 bytes reserve 32, yet GetSize answers 20.
    m_ulSize = bytes;
    return 1;
}

void GMemBlock::Free()
{
    std::free(m_pMemory);
    m_pMemory = nullptr;
    m_ulSize = 0;
}
