#pragma once
// Counts heap allocations made by threads that are marked as real-time, so a
// test can prove that a steady-state render allocates nothing. Linking this
// library replaces the global operator new and delete of the test program.
#include <cstddef>
#include <cstdint>

#include "Audio/RealtimeThreadMark.h"

namespace testsupport {

// Marks the calling thread while alive; allocations and frees it makes are counted.
// The thread also counts as a render thread for the real-time checks (Audio/Realtime.h).
class RealtimeThreadScope {
public:
    RealtimeThreadScope();
    ~RealtimeThreadScope();
    RealtimeThreadScope(const RealtimeThreadScope&) = delete;
    RealtimeThreadScope& operator=(const RealtimeThreadScope&) = delete;

private:
    bool m_wasMarked;
    RealtimeThreadMark m_renderThread;
};

// Allocations and frees made so far on marked threads (all threads together).
std::uint64_t realtimeAllocationCount();
std::uint64_t realtimeFreeCount();
void resetRealtimeCounts();

// True when the calling thread is marked.
bool isRealtimeThreadMarked();

} // namespace testsupport
