/*
 * Reads the monotonic clock as one nanosecond count: 2 s and 5 ns give 2000000005.
 */
#include "Foundation/HostTime.h"

#include <time.h>

namespace foundation {

std::uint64_t hostTimeNow() noexcept
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

} // namespace foundation
