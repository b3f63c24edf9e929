#pragma once
// Waiting in tests for what another thread does, without sleeping as a way of ordering things.
#include <chrono>
#include <functional>

namespace testsupport {

// How long a test waits for another thread before it gives up: only a last guard against a hang, so
// long that a loaded machine never reaches it while the code works.
inline constexpr std::chrono::milliseconds kPatience { 120'000 };

// Checks the condition until it holds or the limit passes; answers its last value.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience);

} // namespace testsupport
