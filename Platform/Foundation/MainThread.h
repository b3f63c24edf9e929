#pragma once
// The process's way to the main thread. Until the application installs its own
// dispatcher, a pumped one bound to the process's initial thread serves;
// install before anything posts, since queued work stays with the dispatcher
// it was posted to.
#include <utility>

#include "Foundation/MainThreadDispatcher.h"
#include "Foundation/PumpedMainThread.h"

namespace foundation {

class MainThread {
public:
    // Always the same object; it forwards to the installed dispatcher.
    static MainThreadDispatcher& dispatcher();
    // Null goes back to the built-in pumped dispatcher. Answers the one replaced.
    static MainThreadDispatcher* install(MainThreadDispatcher* dispatcher);
    static PumpedMainThread& pumped();

    static void post(MainThreadDispatcher::Task task) { dispatcher().post(std::move(task)); }
    static bool isMainThread() { return dispatcher().isMainThread(); }
};

} // namespace foundation
