/*
 * Edits build on the snapshot's update while each reader opens its own view, so a pass under way
 * keeps its list unchanged. Hooks are borrowed pointers, and adding one twice makes a pass call it
 * twice.
 */
#include "Mixer/Model/RenderMultiHook.h"

#include <algorithm>

#include "AudioUnitBase/AURenderFootprint.h"

void KVRenderMultiHook::AddHook(KVRenderHook* hook)
{
    m_hooks.update([hook](auto& hooks) { hooks.push_back(hook); });
}

bool KVRenderMultiHook::RemoveHook(KVRenderHook* hook)
{
    bool removed = false;
    m_hooks.update([hook, &removed](auto& hooks) {
        // Only the first match goes: a hook added twice is still in the list, and still called,
        // after one removal returns true.
        if (auto it = std::find(hooks.begin(), hooks.end(), hook); it != hooks.end()) {
            hooks.erase(it);
            removed = true;
        }
    });
    // The caller may destroy the hook next: a pass still calling it finishes first.
    if (removed)
        m_hooks.waitForReaders();
    return removed;
}

UInt32 KVRenderMultiHook::CountHooks() const
{
    RealtimeSnapshot<std::vector<KVRenderHook*>>::Reader hooks(m_hooks);
    return UInt32(hooks->size());
}

OSStatus KVRenderMultiHook::Render(
    UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames, const AudioBufferList& data)
{
    RealtimeSnapshot<std::vector<KVRenderHook*>>::Reader hooks(m_hooks);
    AURenderFootprint::Note({ hooks->data() });
    for (KVRenderHook* hook : *hooks) {
        AURenderFootprint::Note({ hook });
        // With three hooks, an error from the second leaves the third uncalled in this pass.
        if (OSStatus status = hook->Render(actionflags, timestamp, bus, frames, data); status != noErr)
            return status;
    }
    return noErr;
}
