#include "Engine/CRenderLoadMonitor.h"

#include "Engine/EngineExports.h"
#include "Foundation/HostTime.h"

namespace loop {

CRenderLoadMonitor::CRenderLoadMonitor(
    double mixSampleRate, foundation::DistributedNotificationCenter& center, Clock clock, void* clockContext)
    : m_center(center)
    , m_clock(clock)
    , m_clockContext(clockContext)
    , m_mixSampleRate(mixSampleRate)
{
}

OSStatus CRenderLoadMonitor::performanceMonitorCallback(void* context, AudioUnitRenderActionFlags* ioActionFlags,
    const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames, AudioBufferList* data) noexcept
{
    if (!context)
        return paramErr;
    auto* monitor = static_cast<CRenderLoadMonitor*>(context);
    const AudioUnitRenderActionFlags flags = ioActionFlags ? *ioActionFlags : 0;
    if (flags & kAudioUnitRenderAction_PreRender)
        monitor->preRenderTime(timeStamp);
    else if (flags & kAudioUnitRenderAction_PostRender)
        monitor->postRenderTime(frames);
    return noErr;
}

std::uint64_t CRenderLoadMonitor::now() const noexcept
{
    return m_clock ? m_clock(m_clockContext) : foundation::hostTimeNow();
}

void CRenderLoadMonitor::preRenderTime(const AudioTimeStamp* timeStamp) noexcept
{
    // Host time is nanoseconds here. The load is measured from the moment the render begins; the transport's
    // time is its device's account of when the cycle's frames play, where the device gives one: a render that
    // a loaded machine ran late, or soon after another to catch up, still says where the song is when.
    const std::uint64_t start = now();
    const bool stamped = timeStamp && (timeStamp->mFlags & kAudioTimeStampHostTimeValid) && timeStamp->mHostTime != 0;
    m_transportHostTime.store(stamped ? timeStamp->mHostTime : start, std::memory_order_relaxed);
    m_renderStartNanos = start;
}

void CRenderLoadMonitor::reset() noexcept
{
    m_load.store(0.0, std::memory_order_relaxed);
    m_resetPending.store(true, std::memory_order_release);
}

void CRenderLoadMonitor::applyPendingReset() noexcept
{
    if (!m_resetPending.exchange(false, std::memory_order_acquire))
        return;
    // The index goes on from where it was.
    m_history.fill(0.0);
    m_historySum = 0.0;
    m_load.store(0.0, std::memory_order_relaxed);
}

void CRenderLoadMonitor::postRenderTime(UInt32 frames) noexcept
{
    applyPendingReset();

    const double elapsed = static_cast<double>(now() - m_renderStartNanos) / 1e9;
    m_historySum += elapsed - m_history[m_historyIndex];
    m_history[m_historyIndex] = elapsed;
    m_historyIndex = (m_historyIndex + 1) % kHistoryLength;

    const double rate = m_mixSampleRate.load(std::memory_order_relaxed);
    double load = m_load.load(std::memory_order_relaxed);
    if (frames > 0 && rate > 0.0) {
        load = m_historySum / (frames / rate * kHistoryLength) * 100.0;
        m_load.store(load, std::memory_order_relaxed);
    }

    if (load > m_overloadThreshold)
        m_center.postFromRealtime(EngineAudioThreadOverloadNotification);
    else if (load > m_nearOverloadThreshold)
        m_center.postFromRealtime(EngineAudioThreadNearOverloadNotification);
}

OSStatus audioThreadOverloadListener(unsigned long propertyID, void* context) noexcept
{
    foundation::DistributedNotificationCenter::defaultCenter().postFromRealtime(EngineAudioThreadOverloadNotification);
    return noErr;
}

} // namespace loop
