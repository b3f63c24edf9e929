#pragma once
// KVRenderHookTracker: keeps the one platform render notification of a unit or
// a graph, whatever number of hooks hang on it. The registration exists exactly
// while the tracker is attached and holds at least one hook. The tracker owns
// the multi hook it makes, never the hooks themselves.
#include <atomic>

#include "Audio/AUGraph.h"
#include "Mixer/Model/RenderHook.h"

class KVRenderMultiHook;

class KVRenderHookTracker {
public:
    KVRenderHookTracker() = default;
    // Detaches when attached, then deletes the multi hook it made.
    ~KVRenderHookTracker();
    KVRenderHookTracker(const KVRenderHookTracker&) = delete;
    KVRenderHookTracker& operator=(const KVRenderHookTracker&) = delete;

    void AddHook(KVRenderHook* hook);
    bool RemoveHook(KVRenderHook* hook);
    UInt32 CountHooks() const;

    void AttachTo(AudioUnit unit);
    void AttachToGraph(AUGraph graph);
    void Detach();
    bool IsAttached() const { return m_unit || m_graph; }

    // The platform's render-notification callback; the context is the tracker.
    static OSStatus RenderHookHelper(void* context, AudioUnitRenderActionFlags* ioactionflags,
        const AudioTimeStamp* timestamp, UInt32 bus, UInt32 frames, AudioBufferList* data);

private:
    void InstallHelper();
    void UninstallHelper();

    AudioUnit m_unit = nullptr;
    AUGraph m_graph = nullptr;
    // Read by the render's notification; swapped by the control side for a multi hook holding it.
    std::atomic<KVRenderHook*> m_hook { nullptr };
    bool m_ownsMultiHook = false;
};
