#pragma once
// Converts interleaved linear PCM between layouts: 8 to 32-bit integers (signed,
// or unsigned 8-bit as in WAVE files), 32 and 64-bit floats, either byte order.
// Integer to integer conversions of equal width are exact; narrower integer
// targets are rounded and clamped.
#include <cstddef>

#include "Plinthe/Formats/FormatInfo.h"

namespace loop {

class CSampleConverter {
public:
    // Both formats must be supported (FormatInfo::isSupported). The channel
    // counts may differ: a mono target gets the average, a stereo target of a
    // mono source gets the channel twice, otherwise the first channels are kept.
    // Input and output may be the same memory when both have the same channels
    // and samples of the same size.
    static void convert(
        const FormatInfo& from, const void* input, const FormatInfo& to, void* output, std::size_t frames);
    // Native float in full scale 1.0, same channel count as the source.
    static void toFloat(const FormatInfo& from, const void* input, float* output, std::size_t frames);
    static void fromFloat(const float* input, const FormatInfo& to, void* output, std::size_t frames);
};

} // namespace loop
