/*
 * Applies timed values and ramps on the render thread while control threads post and withdraw
 * them. PreRender takes in posted events, carries out flush requests, applies what is due and then
 * moves the ramps in progress; PostRender retires ramps that have ended. A ramp travels as two
 * linked events of which just one is in a list: the start while it waits, the end once it is in
 * progress. Flush requests pass through a lock-free list, so the render side takes no lock for
 * them, and a request is reused only when it is both carried out and no longer waited on.
 */
#include "Mixer/Model/ParameterEventQueue.h"
#include "Foundation/ScopeGuard.h"
#include "Mixer/Model/Error.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

const char* const kParameterEventQueueSource = "Model/ParameterEventQueue";

// A complex ramp's events hold no values of their own.
constexpr Float32 kSuppliedValue = -1.0f;

// Linear between the two ends: from 0 at frame 1000 to 1 at frame 2000, frame 1250 gives 0.25.
// ApplyRamps asks for frames strictly between the ends or at a later end, with the start already
// past, so the division does not meet a ramp of zero length.
Float32 RampValueAt(const KVParameterEvent* start, const KVParameterEvent* end, Float64 time)
{
    if (start->m_valueSupplier)
        return InvokeKVValueSupplierUPP(start->m_supplierContext, time, start->m_valueSupplier);
    Float64 fraction = (time - start->m_time) / (end->m_time - start->m_time);
    return Float32(fraction * Float64(end->m_value - start->m_value) + Float64(start->m_value));
}

// The ends of a complex ramp take the supplier's value at their own frames.
Float32 RampStartValue(const KVParameterEvent* start)
{
    if (start->m_valueSupplier)
        return InvokeKVValueSupplierUPP(start->m_supplierContext, start->m_time, start->m_valueSupplier);
    return start->m_value;
}

Float32 RampEndValue(const KVParameterEvent* start, const KVParameterEvent* end)
{
    if (start->m_valueSupplier)
        return InvokeKVValueSupplierUPP(start->m_supplierContext, end->m_time, start->m_valueSupplier);
    return end->m_value;
}

// An event without a target counts as applied, so it does not stop the buffer's other events.
OSStatus Apply(KVTimedValueTarget* parameter, Float32 value, UInt32 offset)
{
    return parameter ? parameter->ApplyTimedValue(value, offset) : 0;
}

} // namespace

// The ramp list belongs to this class, so it must be emptied here: once the base destructor runs,
// virtual calls no longer reach the FlushEvent that recycles a ramp's partner.
KVParameterEventQueue::~KVParameterEventQueue() { KVParameterEventQueue::Flush(); }

// Allocating the derived type is what makes the casts from KVScheduledEvent in this class valid.
KVScheduledEvent* KVParameterEventQueue::AllocateNewEvent() { return new KVParameterEvent; }

KVParameterEvent* KVParameterEventQueue::AcquireParameterEvent()
{
    auto* event = static_cast<KVParameterEvent*>(AcquireFreeEvent());
    // A recycled event may carry links from its last use. A partner left over would make
    // ProcessEvent take a single value for the start of a ramp.
    event->m_partner = nullptr;
    event->m_valueSupplier = nullptr;
    event->m_supplierContext = nullptr;
    return event;
}

void KVParameterEventQueue::PostValueAtTime(KVTimedValueTarget* parameter, Float64 time, Float32 value)
{
    // A NaN time would never fall due and would hold back every event behind it.
    KVRequire(!std::isnan(time), paramErr, kParameterEventQueueSource);
    KVParameterEvent* event = AcquireParameterEvent();
    event->m_parameter = parameter;
    event->m_time = time;
    event->m_value = value;
    PostEvent(event);
}

std::pair<KVParameterEvent*, KVParameterEvent*> KVParameterEventQueue::AcquireRampEvents(
    Float64 startTime, Float64 endTime)
{
    KVParameterEvent* start = AcquireParameterEvent();
    KVParameterEvent* end;
    {
        // If the second acquisition throws, the start event goes back to the free list instead of
        // leaking.
        foundation::ScopeFailure recycleStart([&] { RecycleEvent(start); });
        end = AcquireParameterEvent();
    }
    start->m_time = startTime;
    end->m_time = endTime;
    start->m_partner = end;
    end->m_partner = start;
    return { start, end };
}

void KVParameterEventQueue::PostRamp(
    KVTimedValueTarget* parameter, Float32 startValue, Float64 startTime, Float32 endValue, Float64 endTime)
{
    KVRequire(!std::isnan(startTime) && !std::isnan(endTime), paramErr, kParameterEventQueueSource);
    auto [start, end] = AcquireRampEvents(startTime, endTime);
    start->m_parameter = end->m_parameter = parameter;
    start->m_value = startValue;
    end->m_value = endValue;
    // Posting the start is enough, since the end is reached through m_partner. Values and target
    // are filled in first because the render thread may take the event as soon as it is posted.
    PostEvent(start);
}

void KVParameterEventQueue::PostComplexRamp(
    KVTimedValueTarget* parameter, KVValueSupplierUPP supplier, void* context, Float64 startTime, Float64 endTime)
{
    KVRequire(!std::isnan(startTime) && !std::isnan(endTime), paramErr, kParameterEventQueueSource);
    auto [start, end] = AcquireRampEvents(startTime, endTime);
    for (KVParameterEvent* event : { start, end }) {
        event->m_parameter = parameter;
        event->m_value = kSuppliedValue;
        event->m_valueSupplier = supplier;
        event->m_supplierContext = context;
    }
    PostEvent(start);
}

OSStatus KVParameterEventQueue::ProcessEvent(KVScheduledEvent* event, Float64 firstFrame, UInt32)
{
    auto* parameterEvent = static_cast<KVParameterEvent*>(event);
    if (parameterEvent->m_partner) {
        // A ramp's start: its end event joins the ramps in progress and carries the start along.
        SortedInsert(m_rampList, parameterEvent->m_partner);
        return 0;
    }
    // A value the unit refuses is dropped, not retried at every buffer.
    OSStatus status
        = Apply(parameterEvent->m_parameter, parameterEvent->m_value, OffsetOf(parameterEvent->m_time, firstFrame));
    // Recycled whatever the status; the refusal is still reported to the caller.
    RecycleEvent(parameterEvent);
    return status;
}

OSStatus KVParameterEventQueue::ApplyRamps(Float64 firstFrame, UInt32 frames)
{
    const Float64 last = LastFrame(firstFrame, frames);
    // Walks the list in order of end time, so where two ramps of one parameter overlap, the one
    // that ends later sets its value last.
    for (KVScheduledEvent* node = m_rampList; node; node = node->m_next) {
        auto* end = static_cast<KVParameterEvent*>(node);
        KVParameterEvent* start = end->m_partner;
        KVTimedValueTarget* parameter = end->m_parameter;
        OSStatus status = 0;
        if (end->m_time < firstFrame) {
            // Ended before this buffer (posted late, or the transport jumped past it): land on its end value.
            status = Apply(parameter, RampEndValue(start, end), 0);
        } else if (start->m_time < last) {
            // A ramp already under way resumes at offset 0 with its value for the buffer's first
            // frame; one that begins inside the buffer starts at its own offset.
            if (start->m_time < firstFrame)
                status = Apply(parameter, RampValueAt(start, end, firstFrame), 0);
            else
                status = Apply(parameter, RampStartValue(start), OffsetOf(start->m_time, firstFrame));
            if (status == 0) {
                // A ramp that ends in this buffer gets its exact end value at its end frame. One
                // that goes on gets its value for the last frame, which in a buffer of 512 frames
                // is offset 511.
                if (end->m_time <= last)
                    status = Apply(parameter, RampEndValue(start, end), OffsetOf(end->m_time, firstFrame));
                else
                    status = Apply(parameter, RampValueAt(start, end, last), frames - 1);
            }
        }
        // The first refusal ends the pass, so ramps later in the list are not moved in this call.
        // The list itself is left unchanged.
        if (status != 0)
            return status;
    }
    return 0;
}

OSStatus KVParameterEventQueue::PreRender(
    UInt32, const AudioTimeStamp& timestamp, UInt32, UInt32 frames, const AudioBufferList&)
{
    // The requests are taken before the posted events are merged: an event posted before a request
    // then is merged before the request drops it. Taken after the merge, a request could drop the
    // parameter's events while one posted just before it still waited to be merged, and that one
    // would be applied after the waiting thread was told the parameter was flushed.
    FlushRequest* requests = m_flushRequests.exchange(nullptr, std::memory_order_acquire);
    // Merging comes before the empty-buffer exit, as do the requests, so a waiting thread is
    // released even by a render of zero frames.
    MergePostedEvents();
    PerformFlushRequests(requests);
    if (frames == 0)
        return 0;
    if (OSStatus status = ApplyDueEvents(timestamp.mSampleTime, frames); status != 0)
        return status;
    // Runs after the due events, since a ramp whose start falls in this buffer enters the ramp
    // list there and must get its first values now.
    return ApplyRamps(timestamp.mSampleTime, frames);
}

OSStatus KVParameterEventQueue::PostRender(
    UInt32, const AudioTimeStamp& timestamp, UInt32, UInt32 frames, const AudioBufferList&)
{
    if (frames == 0)
        return 0;
    const Float64 last = LastFrame(timestamp.mSampleTime, frames);
    // The list is sorted by end time, so the loop can stop at the first ramp still running. The
    // head moves on before the event is recycled, because recycling may reuse its link.
    while (m_rampList && m_rampList->m_time <= last) {
        auto* end = static_cast<KVParameterEvent*>(m_rampList);
        m_rampList = end->m_next;
        RecycleEvent(end->m_partner);
        RecycleEvent(end);
    }
    return 0;
}

void KVParameterEventQueue::FlushEvent(KVScheduledEvent* event)
{
    // The partner is in neither list, so nothing else would return it to the free list. The event
    // itself is left to the caller.
    if (KVParameterEvent* partner = static_cast<KVParameterEvent*>(event)->m_partner)
        RecycleEvent(partner);
}

void KVParameterEventQueue::Flush()
{
    std::lock_guard<std::mutex> lock(m_controlMutex);
    FlushPostedAndActive();
    FlushList(m_rampList);
}

void KVParameterEventQueue::FlushAParameterEvent(KVTimedValueTarget* parameter)
{
    for (KVScheduledEvent** list : { &m_activeList, &m_rampList }) {
        // Walks by the address of the link, so removing the head needs no special case. After a
        // removal the link stays put, as it already refers to the next event.
        KVScheduledEvent** link = list;
        while (*link) {
            KVScheduledEvent* event = *link;
            if (static_cast<KVParameterEvent*>(event)->m_parameter == parameter) {
                *link = event->m_next;
                FlushEvent(event);
                RecycleEvent(event);
            } else {
                link = &event->m_next;
            }
        }
    }
}

void KVParameterEventQueue::PerformFlushRequests(FlushRequest* request)
{
    while (request) {
        // Once marked done the request may be reused at once, so its link is read first.
        FlushRequest* next = request->m_next;
        FlushAParameterEvent(request->m_parameter);
        // The release store makes the finished work visible to the waiting thread's acquire load.
        request->m_done.store(true, std::memory_order_release);
        request = next;
    }
}

KVParameterEventQueue::FlushRequest* KVParameterEventQueue::AcquireFlushRequest()
{
    // Both conditions are needed: a request not yet done may still be linked for the render
    // thread, and one still waited on would show its waiter the state of its next use.
    for (auto& request : m_flushRequestPool)
        if (!request->m_waiting && request->m_done.load(std::memory_order_acquire))
            return request.get();
    m_flushRequestPool.push_back(std::make_unique<FlushRequest>());
    return m_flushRequestPool.back().get();
}

void KVParameterEventQueue::FlushEventsForParameter(KVTimedValueTarget* parameter)
{
    auto flushWhileStopped = [this, parameter] {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        // With no render to serve them, requests from other threads are carried out here too.
        // Posted events are merged first, since FlushAParameterEvent looks only at the active and
        // ramp lists.
        FlushRequest* requests = m_flushRequests.exchange(nullptr, std::memory_order_acquire);
        MergePostedEvents();
        PerformFlushRequests(requests);
        FlushAParameterEvent(parameter);
    };
    if (!parameter->IsGraphRunning()) {
        flushWhileStopped();
        return;
    }

    FlushRequest* request;
    {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        request = AcquireFlushRequest();
        request->m_parameter = parameter;
        request->m_done.store(false, std::memory_order_relaxed);
        request->m_waiting = true;
    }
    // Pushes the request on the list's head; a failed exchange reloads top and tries again. The
    // release order publishes m_parameter to the render thread, which takes the whole list in one
    // exchange.
    FlushRequest* top = m_flushRequests.load(std::memory_order_relaxed);
    do {
        request->m_next = top;
    } while (
        !m_flushRequests.compare_exchange_weak(top, request, std::memory_order_release, std::memory_order_relaxed));

    for (int attempt = 0; attempt < 100; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (request->m_done.load(std::memory_order_acquire))
            break;
        // If the graph stops during the wait, no later buffer may come to serve the request, so
        // this thread does the work itself.
        if (!parameter->IsGraphRunning()) {
            flushWhileStopped();
            break;
        }
    }
    std::lock_guard<std::mutex> lock(m_controlMutex);
    // After a timeout m_done is still false, which keeps the request out of reuse until it has
    // been carried out.
    request->m_waiting = false;
}
