#pragma once
// Waiting in tests for what another thread does, without sleeping as a way of ordering things.
#include <chrono>
#include <cstdint>
#include <functional>

namespace testsupport {

// How long a test waits for another thread before it gives up: only a last guard against a hang, so
// long that a loaded machine never reaches it while the code works.
inline constexpr std::chrono::milliseconds kPatience { 120'000 };

// Checks the condition until it holds or the limit passes; answers its last value.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience);

// How long the work a wait follows may stand still before the wait gives up: a loaded machine runs it
// slower, never not at all for so long.
inline constexpr std::chrono::milliseconds kStillPatience { 30'000 };

// Checks the condition until it holds for as long as the work it waits for goes on: gives up only once
// progress (a count that grows with that work, such as the frames a sound server has played) has stood
// still for the limit. A loaded machine may run the work far slower than real time, never not at all.
bool waitUntilWhileProgressing(const std::function<bool()>& condition, const std::function<std::uint64_t()>& progress,
    std::chrono::milliseconds limit = kStillPatience);

} // namespace testsupport
