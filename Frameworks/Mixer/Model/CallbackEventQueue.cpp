/*
 * Runs client callbacks around the rendering of a buffer. ScheduleCallback fills a free event and
 * posts it. When the event is processed, ProcessEvent either makes the call at once or parks the
 * event in m_deferredList, which PostRender empties after the buffer. An event is recycled only
 * after its callback has returned.
 */
#include "Mixer/Model/CallbackEventQueue.h"
#include "Mixer/Model/Error.h"

#include <cmath>

// The base destructor can no longer reach this class's Flush or its deferred list, so the events
// have to be freed here.
KVCallbackEventQueue::~KVCallbackEventQueue() { KVCallbackEventQueue::Flush(); }

KVScheduledEvent* KVCallbackEventQueue::AllocateNewEvent() { return new KVCallbackEvent; }

void KVCallbackEventQueue::ScheduleCallback(
    KVScheduledCallbackUPP callback, void* context, Float64 time, bool callBeforeRender)
{
    // A NaN time would never fall due and would hold back every event behind it.
    KVRequire(!std::isnan(time), paramErr, "Model/CallbackEventQueue");
    auto* event = static_cast<KVCallbackEvent*>(AcquireFreeEvent());
    event->m_time = time;
    event->m_callback = callback;
    event->m_callbackContext = context;
    event->m_callBeforeRender = callBeforeRender;
    PostEvent(event);
}

OSStatus KVCallbackEventQueue::ProcessEvent(KVScheduledEvent* event, Float64 firstFrame, UInt32 frames)
{
    auto* callbackEvent = static_cast<KVCallbackEvent*>(event);
    if (!callbackEvent->m_callBeforeRender) {
        // The event still belongs to the queue and must not be recycled yet; PostRender does that
        // once it has run.
        SortedInsert(m_deferredList, callbackEvent);
        return 0;
    }
    // The third argument is the buffer's first frame here and its last frame in PostRender, which
    // tells the callback on which side of the buffer it runs.
    InvokeKVScheduledCallbackUPP(callbackEvent->m_callbackContext, callbackEvent->m_time, firstFrame, firstFrame,
        LastFrame(firstFrame, frames), callbackEvent->m_callback);
    RecycleEvent(callbackEvent);
    return 0;
}

OSStatus KVCallbackEventQueue::PostRender(
    UInt32, const AudioTimeStamp& timestamp, UInt32, UInt32 frames, const AudioBufferList&)
{
    const Float64 first = timestamp.mSampleTime;
    const Float64 last = LastFrame(first, frames);
    while (m_deferredList) {
        auto* event = static_cast<KVCallbackEvent*>(m_deferredList);
        // Taken off the list before the call and before recycling, after which m_next may no
        // longer be read.
        m_deferredList = event->m_next;
        InvokeKVScheduledCallbackUPP(event->m_callbackContext, event->m_time, last, first, last, event->m_callback);
        RecycleEvent(event);
    }
    return 0;
}

void KVCallbackEventQueue::Flush()
{
    std::lock_guard<std::mutex> lock(m_controlMutex);
    FlushPostedAndActive();
    FlushList(m_deferredList);
}
