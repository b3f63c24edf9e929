/*
 * Wraps an AUGraph so that edits from the control side and renders exclude each other through the
 * render gate. Format changes hold the gate from the outermost begin to the matching end, with the
 * graph uninitialised in between, while update scopes only count and commit when the last one
 * closes. Timed parameter values pass through one event queue, which reaches a module's render
 * once it is attached as a hook. The begin and end calls must balance, since an unmatched end
 * raises paramErr.
 */
#include "Mixer/Model/GraphOwner.h"

#include <cmath>
#include <cstdio>

#include "Foundation/ScopeGuard.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Model/RenderHookTracker.h"

namespace {
const char* const kGraphOwnerSource = "Model/GraphOwner";
} // namespace

KVGraphOwner::KVGraphOwner()
{
    KVRequireNoErr(::NewAUGraph(&mGraph), kGraphOwnerSource);
    // The destructor does not run when the constructor throws, so a graph that fails to open or
    // initialise has to be disposed of here.
    foundation::ScopeFailure disposeGraph([&] { DisposeAUGraph(mGraph); });
    KVRequireNoErr(::AUGraphOpen(mGraph), kGraphOwnerSource);
    KVRequireNoErr(::AUGraphInitialize(mGraph), kGraphOwnerSource);
}

KVGraphOwner::~KVGraphOwner()
{
    if (!mGraph)
        return;
    // Each step is tried even when an earlier one failed, so the graph never outlives its owner.
    if (OSStatus status = ::AUGraphUninitialize(mGraph); status != noErr)
        std::fprintf(stderr, "KVGraphOwner: ::AUGraphUninitialize(mGraph) failed with %d\n", int(status));
    if (OSStatus status = ::AUGraphClose(mGraph); status != noErr)
        std::fprintf(stderr, "KVGraphOwner: ::AUGraphClose(mGraph) failed with %d\n", int(status));
    if (OSStatus status = ::DisposeAUGraph(mGraph); status != noErr)
        std::fprintf(stderr, "KVGraphOwner: ::DisposeAUGraph(mGraph) failed with %d\n", int(status));
    mGraph = nullptr;
}

void KVGraphOwner::Initialize()
{
    AudioRenderGateLock lock(GetRenderGate());
    KVRequireNoErr(::AUGraphUninitialize(mGraph), kGraphOwnerSource);
    KVRequireNoErr(::AUGraphInitialize(mGraph), kGraphOwnerSource);
    GraphInitialized();
}

void KVGraphOwner::Reset()
{
    AudioRenderGateLock lock(GetRenderGate());
    mParameterEventQueue.Flush();
}

void KVGraphOwner::AttachParameterEventQueue(KVModule* module)
{
    KVRequire(module->GetGraphOwner() == this, paramErr, kGraphOwnerSource);
    AudioRenderGateLock lock(GetRenderGate());
    module->GetRenderHookTracker().AddHook(&mParameterEventQueue);
}

void KVGraphOwner::DetachParameterEventQueue(KVModule* module)
{
    KVRequire(module->GetGraphOwner() == this, paramErr, kGraphOwnerSource);
    AudioRenderGateLock lock(GetRenderGate());
    module->GetRenderHookTracker().RemoveHook(&mParameterEventQueue);
    mParameterEventQueue.Flush();
}

void KVGraphOwner::FlushEventsForModule(KVModule* module)
{
    AudioRenderGateLock lock(GetRenderGate());
    for (UInt32 i = 0; i < module->CountParameters(); ++i)
        mParameterEventQueue.FlushEventsForParameter(module->GetIndexedParameter(i));
}

void KVGraphOwner::PostParameterValueAtTime(KVParameter* p, Float32 value, Float64 time)
{
    // Event times are cut down to whole frames, so 1000.7 is posted as frame 1000; the ramp
    // methods do the same to both ends.
    mParameterEventQueue.PostValueAtTime(p, std::floor(time), value);
}

void KVGraphOwner::PostParameterRamp(
    KVParameter* p, Float32 startValue, Float64 startTime, Float32 endValue, Float64 endTime)
{
    mParameterEventQueue.PostRamp(p, startValue, std::floor(startTime), endValue, std::floor(endTime));
}

void KVGraphOwner::PostComplexParameterRamp(
    KVParameter* p, KVValueSupplierUPP supplier, void* context, Float64 startTime, Float64 endTime)
{
    mParameterEventQueue.PostComplexRamp(p, supplier, context, std::floor(startTime), std::floor(endTime));
}

void KVGraphOwner::FlushEventsForParameter(KVParameter* p)
{
    // With no output running, an offline pull may still render on another thread; it only ever
    // tries the gate, so holding it keeps the event lists to this thread while they are edited.
    if (!IsRenderingConcurrently()) {
        AudioRenderGateLock lock(GetRenderGate());
        mParameterEventQueue.FlushEventsForParameter(p);
        return;
    }
    mParameterEventQueue.FlushEventsForParameter(p);
}

void KVGraphOwner::BeginFormatChanges()
{
    // The depth is raised and the gate locked before the call that can throw. After a failure both
    // stay that way, so the caller still has to call EndFormatChanges, as KVGraphEditScope does,
    // or the gate stays locked.
    if (++mFormatChangeDepth == 1) {
        GetRenderGate()->Lock();
        KVRequireNoErr(::AUGraphUninitialize(mGraph), kGraphOwnerSource);
    }
}

void KVGraphOwner::EndFormatChanges()
{
    if (mFormatChangeDepth == 0)
        throw KVError(paramErr, "false", kGraphOwnerSource, __LINE__);
    if (--mFormatChangeDepth != 0)
        return;
    // The result is kept rather than raised at once because the gate must be unlocked on failure
    // too. kAudioUnitErr_PropertyNotWritable counts as success, and GraphInitialized runs before a
    // render can get in.
    OSStatus aResult = ::AUGraphInitialize(mGraph);
    if (aResult == noErr || aResult == kAudioUnitErr_PropertyNotWritable)
        GraphInitialized();
    GetRenderGate()->Unlock();
    if (aResult == kAudioUnitErr_PropertyNotWritable)
        aResult = noErr;
    if (aResult != noErr)
        throw KVError(aResult, "aResult", kGraphOwnerSource, __LINE__);
}

void KVGraphOwner::EnterUpdateScope() { mUpdateDepth.fetch_add(1); }

void KVGraphOwner::ExitUpdateScope()
{
    // A failed exchange reloads depth, so the zero test is repeated on the fresh value and the
    // unsigned count cannot wrap below zero when scopes close on several threads.
    UInt32 depth = mUpdateDepth.load();
    do {
        if (depth == 0)
            throw KVError(paramErr, "false", kGraphOwnerSource, __LINE__);
    } while (!mUpdateDepth.compare_exchange_weak(depth, depth - 1));
    // depth still holds the value from before the decrement: 1 means this was the outermost scope,
    // while 2 means one is still open and the commit waits for it.
    if (depth != 1)
        return;
    Boolean updated = false;
    KVRequireNoErr(::AUGraphUpdate(GetGraph(), &updated), kGraphOwnerSource);
}

bool KVGraphOwner::IsRenderingConcurrently() const
{
    AudioRenderGate* gate = GetRenderGate();
    return gate && gate->IsRendering() && !gate->IsHeldByCurrentThread();
}
