#pragma once
// Which thread may call a function, written where the function starts:
//   REALTIME;      a render-thread entry point: runs only on a thread holding a RealtimeThreadMark.
//   NOT_REALTIME;  a control-side function (allocates, locks, does I/O): never on a marked thread.
// In builds with TESSARYN_RT_CHECKS (every build but Release) a call on the wrong thread prints
// the function and aborts, so a test that strays fails at once; in the others each check is a
// call that returns at once.
#include "Audio/RealtimeThreadMark.h"

void RequireRealtimeThread(const char* function) noexcept;
void RequireControlThread(const char* function) noexcept;
// Whether this build checks (tests of the checks skip without them).
bool RealtimeChecksEnabled() noexcept;

#define REALTIME RequireRealtimeThread(__PRETTY_FUNCTION__)
#define NOT_REALTIME RequireControlThread(__PRETTY_FUNCTION__)
