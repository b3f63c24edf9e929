/*
 * Scales steady-clock milliseconds to ticks, 500 ms giving 30, wrapping at 32 bits.
 */
#include "Strennic/Core/GEventRecord.h"

#include <chrono>

std::uint32_t GTickCount()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms * 60 / 1000);
}
