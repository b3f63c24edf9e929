#include "Audio/AudioDevice.h"

#include <algorithm>

void AudioDevice::AddLossHandler(const void* owner, std::function<void()> handler)
{
    std::lock_guard lock(m_handlersMutex);
    m_lossHandlers.emplace_back(owner, std::move(handler));
}

void AudioDevice::RemoveLossHandler(const void* owner)
{
    std::lock_guard lock(m_handlersMutex);
    std::erase_if(m_lossHandlers, [owner](const auto& entry) { return entry.first == owner; });
}

void AudioDevice::DeliverLoss()
{
    if (IsAlive()) {
        m_lossDelivered.store(false);
        return;
    }
    if (m_lossDelivered.exchange(true))
        return;
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(m_handlersMutex);
        for (const auto& entry : m_lossHandlers)
            handlers.push_back(entry.second);
    }
    for (const auto& handler : handlers)
        handler();
}
