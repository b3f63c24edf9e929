#pragma once
// KVCallbackEventQueue: callbacks scheduled for a sequence time, run on the
// render thread before the buffer in which their time falls, or after it.
#include "Mixer/Model/CallbackEvent.h"
#include "Mixer/Model/ScheduledEventQueue.h"

class KVCallbackEventQueue : public KVScheduledEventQueue {
public:
    KVCallbackEventQueue() = default;
    ~KVCallbackEventQueue() override;

    // Any control thread; never blocks the render thread.
    void ScheduleCallback(KVScheduledCallbackUPP callback, void* context, Float64 time, bool callBeforeRender);

    // Runs the callbacks deferred to the end of this buffer, in time order.
    OSStatus PostRender(UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames,
        const AudioBufferList& data) override;
    void Flush() override;

protected:
    KVScheduledEvent* AllocateNewEvent() override;
    OSStatus ProcessEvent(KVScheduledEvent* event, Float64 firstFrame, UInt32 frames) override;

private:
    KVScheduledEvent* m_deferredList = nullptr;
};
