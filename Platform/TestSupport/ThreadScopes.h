#pragma once
// Marks the calling test thread, while alive, as the kind of thread whose functions the test calls
// directly, as the loop of such a thread does in the product; the thread checks (Foundation/ThreadKind.h)
// then let those calls pass. The render thread's scope, which also counts allocations, is
// RealtimeThreadScope (TestSupport/AllocationCounter.h).
#include "Foundation/ThreadKind.h"

namespace testsupport {

template <foundation::ThreadKind Kind> class ThreadKindScope {
public:
    ThreadKindScope() noexcept
        : m_mark(Kind)
    {
    }

private:
    foundation::ThreadKindMark m_mark;
};

// A test thread standing in for the main thread (the test's own thread already is it).
using MainThreadScope = ThreadKindScope<foundation::ThreadKind::Main>;
using SequencerThreadScope = ThreadKindScope<foundation::ThreadKind::Sequencer>;
using MIDIThreadScope = ThreadKindScope<foundation::ThreadKind::MIDI>;
using WriterThreadScope = ThreadKindScope<foundation::ThreadKind::Writer>;

} // namespace testsupport
