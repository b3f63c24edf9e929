#pragma once
// KVScheduledEventQueue: carries timed events from control threads to the
// render thread without locks on the render side. Control threads push onto
// the posting list; at the start of each buffer the render thread takes the
// whole list, merges it into its time-ordered active list and processes every
// event due within the buffer. Applied events go back to a free list, so the
// render thread never allocates.
#include "Mixer/Model/RenderHook.h"
#include "Mixer/Model/ScheduledEvent.h"

#include <atomic>
#include <mutex>

class KVScheduledEventQueue : public KVRenderHook {
public:
    KVScheduledEventQueue() = default;
    // Flushes, then destroys every event; derived queues flush their own lists first.
    ~KVScheduledEventQueue() override;
    KVScheduledEventQueue(const KVScheduledEventQueue&) = delete;
    KVScheduledEventQueue& operator=(const KVScheduledEventQueue&) = delete;

    // Merges what was posted and processes every event due in the buffer.
    OSStatus PreRender(UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames,
        const AudioBufferList& data) override;

    // Drops every event the queue holds. Only while no render pass runs the queue.
    virtual void Flush();

    // An event from the free list, or a new one when the list is empty. Control side.
    KVScheduledEvent* AcquireFreeEvent();

    // Frame of the last sample of a buffer of frames (at least 1) starting at firstFrame.
    static Float64 LastFrame(Float64 firstFrame, UInt32 frames);
    // Sample offset of a time within a buffer starting at firstFrame: 0 for earlier times.
    static UInt32 OffsetOf(Float64 time, Float64 firstFrame);

protected:
    virtual KVScheduledEvent* AllocateNewEvent() = 0;
    virtual OSStatus ProcessEvent(KVScheduledEvent* event, Float64 firstFrame, UInt32 frames) = 0;
    // Called for each event a flush drops, before it returns to the free list.
    virtual void FlushEvent(KVScheduledEvent* event);

    // Pushes onto the posting list; any thread.
    void PostEvent(KVScheduledEvent* event);
    // Pushes onto the free list; any thread.
    void RecycleEvent(KVScheduledEvent* event);
    // Takes everything posted and inserts it, oldest posting first, into the active list.
    void MergePostedEvents();
    // Unlinks and processes active events due up to the buffer's last frame; stops at the first failure.
    OSStatus ApplyDueEvents(Float64 firstFrame, UInt32 frames);
    // Inserts after the last event whose time is not later, so equal times keep their order.
    static void SortedInsert(KVScheduledEvent*& head, KVScheduledEvent* event);
    // Drops every event of a list owned by the render side.
    void FlushList(KVScheduledEvent*& head);
    // Flushes the posting and active lists; the caller holds the control mutex.
    void FlushPostedAndActive();

    // Serialises the control side: free-list pops (safe from reuse races that way) and direct list edits.
    std::mutex m_controlMutex;
    KVScheduledEvent* m_activeList = nullptr;

private:
    static void Push(std::atomic<KVScheduledEvent*>& head, KVScheduledEvent* event);

    std::atomic<KVScheduledEvent*> m_freeList { nullptr };
    std::atomic<KVScheduledEvent*> m_postingList { nullptr };
};
