/*
 * Stops the process when a function runs on the wrong kind of thread: each Require function
 * compares the calling thread's mark with what is needed and hands a mismatch to Fail.
 */
#include "Audio/Realtime.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* function, const char* what) noexcept
{
    std::fprintf(stderr, "real-time check: %s %s\n", function, what);
    // Flushed by hand, since abort need not write out buffered streams.
    std::fflush(stderr);
    std::abort();
}

} // namespace

void RequireRealtimeThread(const char* function) noexcept
{
#if TESSARYN_RT_CHECKS
    if (!RealtimeThreadMark::IsMarked())
        Fail(function, "is a render-thread entry point, called on a thread not marked real-time");
#else
    (void)function;
#endif
}

void RequireControlThread(const char* function) noexcept
{
#if TESSARYN_RT_CHECKS
    if (RealtimeThreadMark::IsMarked())
        Fail(function, "is control-side, called on a real-time thread");
#else
    (void)function;
#endif
}

bool RealtimeChecksEnabled() noexcept { return TESSARYN_RT_CHECKS; }
