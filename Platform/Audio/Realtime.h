#pragma once
// Which thread may call a function, written where the function starts:
//   REALTIME;      a render-thread entry point: runs only on a thread holding a RealtimeThreadMark.
//   NOT_REALTIME;  a control-side function (allocates, locks, does I/O): never on a marked thread.
// With TESSARYN_RT_CHECKS (every build but Release) a call on the wrong thread prints the
// function and aborts, so a test that strays fails at once; otherwise both compile to nothing.
#include "Audio/RealtimeThreadMark.h"

#ifndef TESSARYN_RT_CHECKS
#define TESSARYN_RT_CHECKS 0
#endif

// Prints which function was called on the wrong kind of thread, and aborts.
[[noreturn]] void RealtimeCheckFailed(const char* function, bool needsRealtime) noexcept;

#if TESSARYN_RT_CHECKS
#define REALTIME                                                                                                       \
    do {                                                                                                               \
        if (!RealtimeThreadMark::IsMarked())                                                                           \
            RealtimeCheckFailed(__PRETTY_FUNCTION__, true);                                                            \
    } while (false)
#define NOT_REALTIME                                                                                                   \
    do {                                                                                                               \
        if (RealtimeThreadMark::IsMarked())                                                                            \
            RealtimeCheckFailed(__PRETTY_FUNCTION__, false);                                                           \
    } while (false)
#else
#define REALTIME static_cast<void>(0)
#define NOT_REALTIME static_cast<void>(0)
#endif
