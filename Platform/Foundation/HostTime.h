/*
 * Declares the nanosecond clock and converts its counts to and from seconds.
 */
#pragma once
// Host time: CLOCK_MONOTONIC nanoseconds.
#include <cstdint>

namespace foundation {

std::uint64_t hostTimeNow() noexcept;
inline constexpr double kHostTimeTicksPerSecond = 1e9;
inline double hostTimeToSeconds(std::uint64_t hostTime) noexcept
{
    return static_cast<double>(hostTime) / kHostTimeTicksPerSecond;
}
inline std::uint64_t secondsToHostTime(double seconds) noexcept
{
    // Adding 0.5 before the truncating cast rounds to the nearest tick: 1.6 ns becomes 2.1, then
    // 2.
    return seconds <= 0 ? 0 : static_cast<std::uint64_t>(seconds * kHostTimeTicksPerSecond + 0.5);
}

} // namespace foundation
