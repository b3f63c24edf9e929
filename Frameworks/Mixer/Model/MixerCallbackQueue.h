#pragma once
// KVMixerCallbackQueue: the mixer's timed callbacks, which can also take back
// callbacks not yet run, so that an object whose address a queued callback
// carries can be destroyed safely.
#include "Mixer/Model/CallbackEventQueue.h"

class KVMixerCallbackQueue : public KVCallbackEventQueue {
public:
    // Drops every queued call of the callback with this context. Control side, while
    // no render pass runs the queue (the caller holds the render gate).
    void CancelCallbacks(KVScheduledCallbackUPP callback, void* context);
};
