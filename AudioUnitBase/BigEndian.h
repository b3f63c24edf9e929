#pragma once
// 32-bit numbers in the big-endian order of stored element records.
#include <vector>

#include "Audio/CoreAudioTypes.h"

inline void AppendBigEndian32(std::vector<UInt8>& data, UInt32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        data.push_back(UInt8(value >> shift));
}

inline UInt32 ReadBigEndian32(const UInt8* p)
{
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}
