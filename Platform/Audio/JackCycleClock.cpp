/*
 * Holds the atomics that the process's cycle clocks share. The last placement and the tight
 * reading's time start at zero, which the clocks take as nothing stored yet.
 */
#include "Audio/JackCycleClock.h"

// Placed from process callbacks: never a lock.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);

std::atomic<std::uint64_t>& JackCycleClock::lastPlaced()
{
    static std::atomic<std::uint64_t> placed { 0 };
    return placed;
}

std::atomic<std::int64_t>& JackCycleClock::tightOffset()
{
    static std::atomic<std::int64_t> offset { 0 };
    return offset;
}

std::atomic<std::int64_t>& JackCycleClock::tightOffsetAt()
{
    static std::atomic<std::int64_t> at { 0 };
    return at;
}
