#pragma once
// A CThread on a POSIX thread, started at a scheduling priority. Priorities
// are best effort: when the system refuses one the thread runs at normal
// priority and the refusal is reported once per process.
#include <cstdint>

#include "Zeltrix/CThread.h"

namespace zeltrix {

class CPThread : public CThread {
public:
    // Starts the body on a new detached thread.
    // realtimeShare: 0 (or less, or NaN) for time-sharing; otherwise the
    //   position in the fixed-priority range, clamped to 1.
    // importance: time-sharing steps above normal (negative: below).
    // Throws CParamException when started twice and CException when no thread
    // can be made.
    void runWithPriority(double realtimeShare, int importance);

    // How many priority requests the system has refused in this process.
    static std::uint64_t priorityRefusals() noexcept;

private:
    static void* threadEntry(void* thread);
    void applyPriority() noexcept;

    double m_realtimeShare = 0.0;
    int m_importance = 0;
};

} // namespace zeltrix
