#pragma once
// Which thread may call a function, written where the function starts:
//   REALTIME;      a render-thread entry point: runs only on a thread holding a RealtimeThreadMark.
//   NOT_REALTIME;  a control-side function (allocates, locks, does I/O): never on a marked thread.
// The other kinds of thread have their marks beside these, in Foundation/ThreadKind.h (MAIN_THREAD,
// SEQUENCER_THREAD, MIDI_THREAD, WRITER_THREAD). In builds with TESSARYN_RT_CHECKS (every build but
// Release) a call on the wrong thread prints the function and aborts, so a test that strays fails at
// once; in the others the checks compile to nothing.
#include "Audio/RealtimeThreadMark.h"
#include "Foundation/ThreadKind.h"

#define REALTIME ON_THREADS(::foundation::ThreadKind::Render)
#define NOT_REALTIME NOT_ON_THREAD(::foundation::ThreadKind::Render)

// Whether this build checks (tests of the checks skip without them).
constexpr bool RealtimeChecksEnabled() noexcept { return foundation::kThreadChecks; }
