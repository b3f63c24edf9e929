/*
 * Takes back queued calls by unlinking events that match both callback and context from the active
 * list.
 */
#include "Mixer/Model/MixerCallbackQueue.h"

void KVMixerCallbackQueue::CancelCallbacks(KVScheduledCallbackUPP callback, void* context)
{
    std::lock_guard lock(m_controlMutex);
    // Newly posted events are folded in first, or the walk below would miss them.
    MergePostedEvents();
    KVScheduledEvent** link = &m_activeList;
    while (KVScheduledEvent* event = *link) {
        auto* callbackEvent = static_cast<KVCallbackEvent*>(event);
        if (callbackEvent->m_callback == callback && callbackEvent->m_callbackContext == context) {
            *link = event->m_next;
            event->m_next = nullptr;
            RecycleEvent(event);
        } else {
            link = &event->m_next;
        }
    }
}
