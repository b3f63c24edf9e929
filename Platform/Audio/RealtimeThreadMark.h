#pragma once
// Marks the calling thread as a render thread while alive. A device's I/O thread, an
// audio server's process callback and the manual pull of an offline render hold one
// around each cycle; the real-time checks of Audio/Realtime.h read the mark, and the
// tests' real-time scope sets it too.
#include "Foundation/ThreadKind.h"

class RealtimeThreadMark : foundation::ThreadKindMark {
public:
    RealtimeThreadMark() noexcept
        : ThreadKindMark(foundation::ThreadKind::Render)
    {
    }

    // True while the calling thread holds a mark.
    static bool IsMarked() noexcept { return ThreadKindMark::IsMarked(foundation::ThreadKind::Render); }
};
