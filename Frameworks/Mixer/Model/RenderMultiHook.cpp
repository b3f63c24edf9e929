#include "Model/RenderMultiHook.h"

#include <algorithm>

void KVRenderMultiHook::AddHook(KVRenderHook* hook) { m_hooks.push_back(hook); }

bool KVRenderMultiHook::RemoveHook(KVRenderHook* hook)
{
    auto it = std::find(m_hooks.begin(), m_hooks.end(), hook);
    if (it == m_hooks.end())
        return false;
    m_hooks.erase(it);
    return true;
}

OSStatus KVRenderMultiHook::Render(
    UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames, const AudioBufferList& data)
{
    for (std::size_t i = 0; i < m_hooks.size(); ++i)
        if (OSStatus status = m_hooks[i]->Render(actionflags, timestamp, bus, frames, data); status != noErr)
            return status;
    return noErr;
}
