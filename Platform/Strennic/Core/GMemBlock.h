#pragma once
// An owned block of raw memory, optionally zeroed; the kernels keep their delay
// lines and channel records in one.
#include <cstddef>

class GMemBlock {
public:
    GMemBlock() = default;
    ~GMemBlock();
    GMemBlock(const GMemBlock&) = delete;
    GMemBlock& operator=(const GMemBlock&) = delete;

    // Replaces the block by one of the given size; answers nonzero on success.
    // On failure the block is empty.
    int Allocate(unsigned long bytes, bool zero);
    void Free();

    void* Get() const { return m_pMemory; }
    unsigned long GetSize() const { return m_ulSize; }

private:
    void* m_pMemory = nullptr;
    unsigned long m_ulSize = 0;
};
