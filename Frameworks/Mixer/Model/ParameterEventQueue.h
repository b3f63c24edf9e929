#pragma once
// KVParameterEventQueue: timed parameter values, linear ramps and ramps whose
// values a supplier computes, applied at their sample offsets on the render
// thread. A ramp in progress sets its value at most twice per buffer: at the
// buffer's (or ramp's) first frame and at its last.
#include "Mixer/Model/ParameterEvent.h"
#include "Mixer/Model/ScheduledEventQueue.h"
#include "Mixer/Model/TimedValueTarget.h"

#include <memory>
#include <utility>
#include <vector>

class KVParameterEventQueue : public KVScheduledEventQueue {
public:
    KVParameterEventQueue() = default;
    ~KVParameterEventQueue() override;

    // Posting runs on any control thread and never blocks the render thread.
    void PostValueAtTime(KVTimedValueTarget* parameter, Float64 time, Float32 value);
    void PostRamp(
        KVTimedValueTarget* parameter, Float32 startValue, Float64 startTime, Float32 endValue, Float64 endTime);
    void PostComplexRamp(
        KVTimedValueTarget* parameter, KVValueSupplierUPP supplier, void* context, Float64 startTime, Float64 endTime);

    // Drops every event of the parameter. While its graph runs the render thread does
    // the work at its next buffer; this waits for that up to 100 times 2 ms, and a
    // request that times out is still carried out before any later event is applied.
    void FlushEventsForParameter(KVTimedValueTarget* parameter);
    // Drops the parameter's active events and ramps in progress. Render side, or with the graph stopped.
    void FlushAParameterEvent(KVTimedValueTarget* parameter);

    OSStatus PreRender(UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames,
        const AudioBufferList& data) override;
    OSStatus PostRender(UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames,
        const AudioBufferList& data) override;
    void Flush() override;

protected:
    KVScheduledEvent* AllocateNewEvent() override;
    OSStatus ProcessEvent(KVScheduledEvent* event, Float64 firstFrame, UInt32 frames) override;
    // A ramp's events leave together.
    void FlushEvent(KVScheduledEvent* event) override;

private:
    // One pending request to drop a parameter's events, kept until its waiter lets go.
    struct FlushRequest {
        FlushRequest* m_next = nullptr;
        KVTimedValueTarget* m_parameter = nullptr;
        std::atomic<bool> m_done { false };
        bool m_waiting = false; // guarded by the control mutex
    };

    KVParameterEvent* AcquireParameterEvent();
    // A ramp's start and end events, linked to each other, at their times.
    std::pair<KVParameterEvent*, KVParameterEvent*> AcquireRampEvents(Float64 startTime, Float64 endTime);
    OSStatus ApplyRamps(Float64 firstFrame, UInt32 frames);
    // Carries out a list of requests taken from m_flushRequests.
    void PerformFlushRequests(FlushRequest* request);
    FlushRequest* AcquireFlushRequest();

    KVScheduledEvent* m_rampList = nullptr; // end events of ramps in progress, by end time
    std::atomic<FlushRequest*> m_flushRequests { nullptr };
    std::vector<std::unique_ptr<FlushRequest>> m_flushRequestPool; // control side, under the mutex
};
