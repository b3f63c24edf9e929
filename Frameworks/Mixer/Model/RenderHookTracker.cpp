/*
 * Connects render hooks to one unit or graph through a single registered callback. m_hook holds
 * nothing, one hook, or a multi hook that fans out to several, and m_ownsMultiHook tells the last
 * two apart. Hooks and target may come in either order: the callback is registered once both are
 * there and removed when either goes. Edits store m_hook atomically because the render callback
 * loads it.
 */
#include "Mixer/Model/RenderHookTracker.h"

#include "Audio/AudioUnitCalls.h"
#include "Audio/Realtime.h"
#include "AudioUnitBase/AURenderFootprint.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/RenderMultiHook.h"

namespace {
// Errors of this class carry the source location callers know them by.
const char* const kRenderHookTrackerSource = "Model/RenderHook";
} // namespace

KVRenderHookTracker::~KVRenderHookTracker()
{
    if (IsAttached()) {
        try {
            Detach();
        } catch (const KVError&) {
            // The unit or graph is gone already; nothing is left to unregister from.
        }
    }
    // Detaching came first, so the callback is unregistered before the multi hook it calls is
    // deleted. A lone hook is not deleted here.
    if (m_ownsMultiHook)
        delete static_cast<KVRenderMultiHook*>(m_hook.load());
}

UInt32 KVRenderHookTracker::CountHooks() const
{
    if (!m_hook.load())
        return 0;
    return m_ownsMultiHook ? static_cast<KVRenderMultiHook*>(m_hook.load())->CountHooks() : 1;
}

void KVRenderHookTracker::AddHook(KVRenderHook* hook)
{
    if (!m_hook.load()) {
        m_hook.store(hook);
    } else if (m_ownsMultiHook) {
        static_cast<KVRenderMultiHook*>(m_hook.load())->AddHook(hook);
    } else {
        // The multi hook is complete before a render can see it.
        auto* multi = new KVRenderMultiHook;
        multi->AddHook(m_hook.load());
        multi->AddHook(hook);
        m_hook.store(multi);
        m_ownsMultiHook = true;
    }
    // A count of 1 means this hook is the first, also when it joins an emptied multi hook, which
    // stays in place. Later hooks share the one registration.
    if (IsAttached() && CountHooks() == 1)
        InstallHelper();
}

bool KVRenderHookTracker::RemoveHook(KVRenderHook* hook)
{
    bool removed = false;
    if (m_ownsMultiHook) {
        removed = static_cast<KVRenderMultiHook*>(m_hook.load())->RemoveHook(hook);
    } else if (m_hook.load() && m_hook.load() == hook) {
        m_hook.store(nullptr);
        removed = true;
    }
    // Without hooks the target need not call back; AddHook registers again when the next one
    // comes.
    if (IsAttached() && removed && CountHooks() == 0)
        UninstallHelper();
    return removed;
}

// Takes one target at a time and throws if there already is one. With no hooks yet, registration
// waits for AddHook.
void KVRenderHookTracker::AttachTo(AudioUnit unit)
{
    if (IsAttached())
        throw KVError(paramErr, "! IsAttached()", kRenderHookTrackerSource, 230);
    m_unit = unit;
    if (CountHooks() != 0)
        InstallHelper();
}

void KVRenderHookTracker::AttachToGraph(AUGraph graph)
{
    if (IsAttached())
        throw KVError(paramErr, "! IsAttached()", kRenderHookTrackerSource, 239);
    m_graph = graph;
    if (CountHooks() != 0)
        InstallHelper();
}

void KVRenderHookTracker::Detach()
{
    if (!IsAttached())
        throw KVError(paramErr, "IsAttached()", kRenderHookTrackerSource, 248);
    // Goes before the pointers are cleared, since UninstallHelper picks the unit or the graph by
    // them.
    if (CountHooks() != 0)
        UninstallHelper();
    m_unit = nullptr;
    m_graph = nullptr;
}

void KVRenderHookTracker::InstallHelper()
{
    if (m_unit) {
        if (OSStatus status = AudioUnitAddRenderNotify(m_unit, RenderHookHelper, this); status != noErr)
            throw KVError(
                status, "::AudioUnitAddRenderNotify(mUnit, RenderHookHelper, this)", kRenderHookTrackerSource, 169);
    } else if (m_graph) {
        if (OSStatus status = AUGraphAddRenderNotify(m_graph, RenderHookHelper, this); status != noErr)
            throw KVError(
                status, "::AUGraphAddRenderNotify(mGraph, RenderHookHelper, this)", kRenderHookTrackerSource, 172);
    }
}

void KVRenderHookTracker::UninstallHelper()
{
    if (m_unit) {
        if (OSStatus status = AudioUnitRemoveRenderNotify(m_unit, RenderHookHelper, this); status != noErr)
            throw KVError(
                status, "::AudioUnitRemoveRenderNotify(mUnit, RenderHookHelper, this)", kRenderHookTrackerSource, 179);
    } else if (m_graph) {
        if (OSStatus status = AUGraphRemoveRenderNotify(m_graph, RenderHookHelper, this); status != noErr)
            throw KVError(
                status, "::AUGraphRemoveRenderNotify(mGraph, RenderHookHelper, this)", kRenderHookTrackerSource, 182);
    }
}

OSStatus KVRenderHookTracker::RenderHookHelper(void* context, AudioUnitRenderActionFlags* ioactionflags,
    const AudioTimeStamp* timestamp, UInt32 bus, UInt32 frames, AudioBufferList* data)
{
    REALTIME;
    auto* tracker = static_cast<KVRenderHookTracker*>(context);
    // Loaded once, so the null test and the call below use the same hook even if another thread
    // swaps it meanwhile.
    KVRenderHook* hook = tracker ? tracker->m_hook.load() : nullptr;
    if (!hook || !ioactionflags || !timestamp || !data)
        return noErr;
    AURenderFootprint::Note({ hook });
    return hook->Render(*ioactionflags, *timestamp, bus, frames, *data);
}
