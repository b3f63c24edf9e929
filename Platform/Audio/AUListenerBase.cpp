/*
 * Collapses the queued parameter changes into one callback per distinct object and parameter, in
 * order of first appearance, each carrying the newest value.
 */
#include "Audio/AUListenerBase.h"

#include <algorithm>
#include <vector>

AUListenerBase::AUListenerBase(AUParameterListenerProc proc, void* userData, Float32 interval)
    : m_proc(proc)
    , m_userData(userData)
    , m_interval(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(interval > 0 ? interval : 0)))
{
}

void AUListenerBase::deliver(std::chrono::steady_clock::time_point now)
{
    // Returning here leaves the notifications queued, so they are merged into a later delivery.
    if (now - m_lastDelivery < m_interval)
        return;
    std::vector<Notification> latest;
    while (auto notification = m_queue.pop()) {
        auto same = [&](const Notification& n) {
            return n.object == notification->object && n.parameter.mAudioUnit == notification->parameter.mAudioUnit
                && n.parameter.mParameterID == notification->parameter.mParameterID
                && n.parameter.mScope == notification->parameter.mScope
                && n.parameter.mElement == notification->parameter.mElement;
        };
        auto it = std::find_if(latest.begin(), latest.end(), same);
        if (it != latest.end())
            it->value = notification->value;
        else
            latest.push_back(*notification);
    }
    if (latest.empty())
        return;
    // Only a pass that delivers something restarts the interval, so the first change after a quiet
    // spell of at least one interval goes out without further delay.
    m_lastDelivery = now;
    for (const auto& n : latest)
        m_proc(m_userData, n.object, &n.parameter, n.value);
}
