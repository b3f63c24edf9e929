#pragma once
// How the distortion kernels keep one state record per channel: the channel
// check of their Setup, the zeroed block of records, and processing that waits
// for it.
#include "Harnix/DSP/CBasicFX.h"
#include "Strennic/Core/GMemBlock.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <cstring>

namespace distortion {

// −1001 unless inputs is 1 or 2, −1002 unless outputs equals inputs, else 0.
inline long CheckChannels(long inputs, long outputs)
{
    if (inputs != 1 && inputs != 2)
        return -1001;
    return outputs != inputs ? -1002 : 0;
}

// Replaces the block by one zeroed record per channel; throws GSysMemoryException when it cannot be had.
inline void AllocateRecords(GMemBlock& records, long channels, unsigned long recordBytes)
{
    records.Free();
    if (!records.Allocate(static_cast<unsigned long>(channels) * recordBytes, true))
        throw GSysMemoryException();
}

inline void Clear(GMemBlock& block)
{
    if (block.Get())
        std::memset(block.Get(), 0, block.GetSize());
}

// Each channel through the kernel's core; nothing, and 0, before its records exist.
inline long ProcessChannels(CBasicFX& kernel, const GMemBlock& records, SDXfer* in, SDXfer* out)
{
    if (!records.Get())
        return 0;
    kernel.Independent_Channel_Processing(in, out);
    return in[0].frames;
}

} // namespace distortion
