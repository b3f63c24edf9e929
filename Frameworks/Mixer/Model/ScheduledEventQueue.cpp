/*
 * Moves events between a posting, an active and a free list, all linked through the one m_next
 * field, so an event can be in only one of them at a time. Posting and recycling push with an
 * atomic exchange loop, and the render side takes the whole posting list at once. PreRender merges
 * before it applies, so an event posted before a buffer begins can still act in that buffer.
 */
#include "Mixer/Model/ScheduledEventQueue.h"

KVScheduledEventQueue::~KVScheduledEventQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        // In a base destructor the virtual FlushEvent resolves to this class's version, which is
        // why derived queues have to flush before this point. Afterwards the posted and active
        // events are all on the free list, which the loop below deletes.
        FlushPostedAndActive();
    }
    KVScheduledEvent* event = m_freeList.exchange(nullptr, std::memory_order_acquire);
    while (event) {
        KVScheduledEvent* next = event->m_next;
        delete event;
        event = next;
    }
}

Float64 KVScheduledEventQueue::LastFrame(Float64 firstFrame, UInt32 frames)
{
    // 512 frames from 1000 end at 1511. A count of 0 would wrap to 4294967295.
    return firstFrame + Float64(UInt32(frames - 1));
}

UInt32 KVScheduledEventQueue::OffsetOf(Float64 time, Float64 firstFrame)
{
    // The negated test also sends a NaN time to 0.
    if (!(time >= firstFrame))
        return 0;
    return UInt32(time - firstFrame);
}

void KVScheduledEventQueue::Push(std::atomic<KVScheduledEvent*>& head, KVScheduledEvent* event)
{
    KVScheduledEvent* top = head.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads top, so the link is written again on each try. The release
        // order publishes the event's fields to the thread that takes the list.
        event->m_next = top;
    } while (!head.compare_exchange_weak(top, event, std::memory_order_release, std::memory_order_relaxed));
}

void KVScheduledEventQueue::PostEvent(KVScheduledEvent* event) { Push(m_postingList, event); }

void KVScheduledEventQueue::RecycleEvent(KVScheduledEvent* event) { Push(m_freeList, event); }

KVScheduledEvent* KVScheduledEventQueue::AcquireFreeEvent()
{
    {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        KVScheduledEvent* top = m_freeList.load(std::memory_order_acquire);
        // With two poppers, top could leave and come back with another m_next between the read and
        // the exchange. The mutex allows one popper at a time, and a concurrent push merely makes
        // the exchange retry.
        while (top && !m_freeList.compare_exchange_weak(top, top->m_next, std::memory_order_acquire))
            ;
        if (top) {
            top->m_next = nullptr;
            return top;
        }
    }
    return AllocateNewEvent();
}

void KVScheduledEventQueue::SortedInsert(KVScheduledEvent*& head, KVScheduledEvent* event)
{
    KVScheduledEvent* previous = nullptr;
    KVScheduledEvent* current = head;
    while (current && current->m_time <= event->m_time) {
        previous = current;
        current = current->m_next;
    }
    event->m_next = current;
    if (previous)
        previous->m_next = event;
    else
        head = event;
}

namespace {

// Merges two time-ordered lists; on equal times the first list's events come first.
KVScheduledEvent* MergeByTime(KVScheduledEvent* first, KVScheduledEvent* second)
{
    KVScheduledEvent head;
    KVScheduledEvent* tail = &head;
    while (first && second) {
        // A reference to first or second itself, so advancing it below moves along the list the
        // event came from.
        KVScheduledEvent*& taken = second->m_time < first->m_time ? second : first;
        tail->m_next = taken;
        tail = taken;
        taken = taken->m_next;
    }
    tail->m_next = first ? first : second;
    return head.m_next;
}

// A stable merge sort: events of equal time keep their order.
KVScheduledEvent* SortByTime(KVScheduledEvent* list)
{
    if (!list || !list->m_next)
        return list;
    KVScheduledEvent* middle = list;
    // Starting fast one node ahead splits two nodes into one and one; starting level would leave
    // both in the first half and recurse without end.
    for (KVScheduledEvent* fast = list->m_next; fast && fast->m_next; fast = fast->m_next->m_next)
        middle = middle->m_next;
    KVScheduledEvent* second = middle->m_next;
    middle->m_next = nullptr;
    return MergeByTime(SortByTime(list), SortByTime(second));
}

} // namespace

// The same order as inserting each posting in turn after every event of no later time,
// in one pass over the active list however many events were posted.
void KVScheduledEventQueue::MergePostedEvents()
{
    KVScheduledEvent* posted = m_postingList.exchange(nullptr, std::memory_order_acquire);
    if (!posted)
        return;
    // Pushing left the newest first: postings A, B, C arrive as C, B, A and are turned round, so
    // the stable sort keeps posting order on equal times.
    KVScheduledEvent* oldestFirst = nullptr;
    while (posted) {
        KVScheduledEvent* next = posted->m_next;
        posted->m_next = oldestFirst;
        oldestFirst = posted;
        posted = next;
    }
    m_activeList = MergeByTime(m_activeList, SortByTime(oldestFirst));
}

OSStatus KVScheduledEventQueue::ApplyDueEvents(Float64 firstFrame, UInt32 frames)
{
    if (frames == 0)
        return 0;
    const Float64 last = LastFrame(firstFrame, frames);
    while (m_activeList && m_activeList->m_time <= last) {
        // The event is in no list when ProcessEvent gets it, and this loop does not recycle it.
        // After a failure the later events stay active and are still due in the next buffer.
        KVScheduledEvent* event = m_activeList;
        m_activeList = event->m_next;
        event->m_next = nullptr;
        if (OSStatus status = ProcessEvent(event, firstFrame, frames); status != 0)
            return status;
    }
    return 0;
}

OSStatus KVScheduledEventQueue::PreRender(
    UInt32, const AudioTimeStamp& timestamp, UInt32, UInt32 frames, const AudioBufferList&)
{
    MergePostedEvents();
    return ApplyDueEvents(timestamp.mSampleTime, frames);
}

void KVScheduledEventQueue::FlushEvent(KVScheduledEvent*) { }

void KVScheduledEventQueue::FlushList(KVScheduledEvent*& head)
{
    while (head) {
        KVScheduledEvent* event = head;
        // Step on first, because recycling overwrites m_next.
        head = event->m_next;
        FlushEvent(event);
        RecycleEvent(event);
    }
}

void KVScheduledEventQueue::FlushPostedAndActive()
{
    KVScheduledEvent* posted = m_postingList.exchange(nullptr, std::memory_order_acquire);
    FlushList(posted);
    FlushList(m_activeList);
}

void KVScheduledEventQueue::Flush()
{
    // This holds off other control threads only; PreRender edits the active list without the
    // mutex.
    std::lock_guard<std::mutex> lock(m_controlMutex);
    FlushPostedAndActive();
}
