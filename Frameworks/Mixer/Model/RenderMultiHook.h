#pragma once
// KVRenderMultiHook: fans one render notification out to several hooks, in the
// order they were added. The list changes on the control side only while no
// render runs the hook (under the render gate, or before the hook is attached).
#include <vector>

#include "Model/RenderHook.h"

class KVRenderMultiHook : public KVRenderHook {
public:
    KVRenderMultiHook() = default;
    ~KVRenderMultiHook() override = default;

    void AddHook(KVRenderHook* hook);
    // Erases the first entry equal to hook; false when absent.
    bool RemoveHook(KVRenderHook* hook);
    UInt32 CountHooks() const { return UInt32(m_hooks.size()); }

    // Calls every hook in list order; the first failing status ends the pass.
    OSStatus Render(UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames,
        const AudioBufferList& data) override;

private:
    std::vector<KVRenderHook*> m_hooks;
};
