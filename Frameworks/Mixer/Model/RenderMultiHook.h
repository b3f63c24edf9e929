#pragma once
// KVRenderMultiHook: fans one render notification out to several hooks, in the
// order they were added. The list is a real-time snapshot: the control side
// edits it while renders run, and a pass calls the hooks of the list it began with.
#include <vector>

#include "Audio/RealtimeSnapshot.h"
#include "Mixer/Model/RenderHook.h"

class KVRenderMultiHook : public KVRenderHook {
public:
    KVRenderMultiHook() = default;
    ~KVRenderMultiHook() override = default;

    void AddHook(KVRenderHook* hook);
    // Erases the first entry equal to hook; false when absent. Returns once no render still calls it.
    bool RemoveHook(KVRenderHook* hook);
    UInt32 CountHooks() const;

    // Calls every hook in list order; the first failing status ends the pass.
    OSStatus Render(UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames,
        const AudioBufferList& data) override;

private:
    RealtimeSnapshot<std::vector<KVRenderHook*>> m_hooks;
};
