#pragma once
// The one rule for how many frames a rate conversion yields, shared by the
// parser's converted lengths and the file data's converted buffers.
#include <cmath>
#include <cstdint>

namespace loop {

inline std::uint64_t convertedFrameCount(std::uint64_t frames, double fromRate, double toRate)
{
    if (!(fromRate > 0.0) || !(toRate > 0.0) || fromRate == toRate)
        return frames;
    return static_cast<std::uint64_t>(std::llround(double(frames) * toRate / fromRate));
}

} // namespace loop
