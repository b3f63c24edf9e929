/*
 * Polls a condition about once a millisecond on the calling thread. One wait keeps the deadline it
 * set at the start, while the other moves its deadline on whenever a progress count changes.
 */
#include "TestSupport/WaitUntil.h"

#include <thread>

namespace testsupport {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        // The condition may have come true since the check above, so it gets one last look.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        // A short pause between checks, so the waiter leaves the processor to the thread it waits for.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool waitUntilWhileProgressing(const std::function<bool()>& condition, const std::function<std::uint64_t()>& progress,
    std::chrono::milliseconds limit)
{
    std::uint64_t seen = progress();
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        const auto now = std::chrono::steady_clock::now();
        // Any change counts, a fall too, and the full limit then runs again from now.
        if (const std::uint64_t latest = progress(); latest != seen) {
            seen = latest;
            deadline = now + limit;
        }
        if (now >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace testsupport
