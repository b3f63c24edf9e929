#include "Audio/AudioDevice.h"

#include <algorithm>

void AudioDevice::AddHandler(const void* owner, Handler handler)
{
    std::lock_guard lock(m_handlersMutex);
    m_handlers.emplace_back(owner, std::move(handler));
}

void AudioDevice::RemoveHandler(const void* owner)
{
    std::lock_guard lock(m_handlersMutex);
    std::erase_if(m_handlers, [owner](const auto& entry) { return entry.first == owner; });
}

void AudioDevice::AwaitDeliveries() { std::lock_guard wait(m_deliveryMutex); }

void AudioDevice::DeliverLoss()
{
    if (IsAlive()) {
        m_lossDelivered.store(false);
        return;
    }
    if (!m_lossDelivered.exchange(true))
        Deliver(Event::Lost);
}

void AudioDevice::Deliver(Event event)
{
    // Held while handlers run, so an owner going away can wait for them to finish.
    std::lock_guard delivering(m_deliveryMutex);
    std::vector<std::pair<const void*, Handler>> handlers;
    {
        std::lock_guard lock(m_handlersMutex);
        handlers = m_handlers;
    }
    for (const auto& [owner, handler] : handlers) {
        std::unique_lock lock(m_handlersMutex);
        // Skip handlers removed by an earlier one.
        const bool present = std::any_of(
            m_handlers.begin(), m_handlers.end(), [owner = owner](const auto& entry) { return entry.first == owner; });
        lock.unlock();
        if (present)
            handler(event);
    }
}
