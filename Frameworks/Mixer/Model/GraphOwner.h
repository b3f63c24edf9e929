#pragma once
// KVGraphOwner: the base of every mixer object that owns one processing graph
// (the mixer, each track, the stand-alone processor). It makes and disposes the
// graph, owns the one timed parameter event queue of every module installed in
// it, and counts nested format-change and update scopes so that a burst of
// reconnections uninitialises and initialises the graph once and commits once.
// An open format-change scope holds the graph's render gate: the render domain
// plays silence until the scope closes, so flushing and reconnecting inside it
// never race a render.
#include <atomic>

#include "Audio/AUGraph.h"
#include "Audio/AudioRenderGate.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/ParameterEventQueue.h"

class KVModule;
class KVParameter;

class KVGraphOwner {
public:
    KVGraphOwner();
    // Failures of the graph's disposal are reported on stderr; a destructor must not throw.
    virtual ~KVGraphOwner();
    KVGraphOwner(const KVGraphOwner&) = delete;
    KVGraphOwner& operator=(const KVGraphOwner&) = delete;

    AUGraph GetGraph() const { return mGraph; }
    AudioRenderGate* GetRenderGate() const { return AUGraphGetRenderGate(mGraph); }
    KVParameterEventQueue& GetParameterEventQueue() { return mParameterEventQueue; }

    // Uninitialises and initialises the graph again, as one edit.
    virtual void Initialize();
    // Drops every pending, active and ramping timed value.
    virtual void Reset();

    void AttachParameterEventQueue(KVModule* module);
    // Removes the queue from the module's hooks and drops every event of the whole queue.
    void DetachParameterEventQueue(KVModule* module);
    // Drops the timed values of the module's parameters only.
    void FlushEventsForModule(KVModule* module);

    void PostParameterValueAtTime(KVParameter* p, Float32 value, Float64 time);
    void PostParameterRamp(KVParameter* p, Float32 startValue, Float64 startTime, Float32 endValue, Float64 endTime);
    void PostComplexParameterRamp(
        KVParameter* p, KVValueSupplierUPP supplier, void* context, Float64 startTime, Float64 endTime);
    void FlushEventsForParameter(KVParameter* p);

    void BeginFormatChanges();
    void EndFormatChanges();
    UInt32 GetFormatChangeDepth() const { return mFormatChangeDepth; }

    // Nested update scopes: the graph's pending connection changes are committed when the outermost closes.
    virtual void EnterUpdateScope();
    virtual void ExitUpdateScope();

    // Whether a render may be running this graph's queue right now: something renders the
    // graph's domain and the calling thread does not hold its gate.
    bool IsRenderingConcurrently() const;

protected:
    // Called with the render gate held each time the graph has been initialised again.
    virtual void GraphInitialized() { }

    AUGraph mGraph = nullptr;
    KVParameterEventQueue mParameterEventQueue;
    UInt32 mFormatChangeDepth = 0;
    std::atomic<UInt32> mUpdateDepth { 0 };
};
