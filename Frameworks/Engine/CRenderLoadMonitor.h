#pragma once
// Measures how long each render cycle of an engine's graph takes, averages the
// last 88 cycles as a share of the audio time they produce, and posts
// "Audio Thread Near Overload" above 50 % and "Audio Thread Overload" above
// 60 %. Runs on the render thread: no lock, no allocation; the notifications
// leave through the distributed centre's real-time queue.
#include <array>
#include <atomic>
#include <cstdint>

#include "Audio/AudioUnitTypes.h"
#include "Foundation/DistributedNotificationCenter.h"

namespace loop {

class CRenderLoadMonitor {
public:
    static constexpr int kHistoryLength = 88;
    static constexpr double kNearOverloadPercent = 50.0;
    static constexpr double kOverloadPercent = 60.0;

    // Host time in nanoseconds; tests give a clock of their own.
    using Clock = std::uint64_t (*)(void* context) noexcept;

    // Captures the centre here, on a control thread, so the render thread never creates it.
    explicit CRenderLoadMonitor(double mixSampleRate,
        foundation::DistributedNotificationCenter& center = foundation::DistributedNotificationCenter::defaultCenter(),
        Clock clock = nullptr, void* clockContext = nullptr);
    CRenderLoadMonitor(const CRenderLoadMonitor&) = delete;
    CRenderLoadMonitor& operator=(const CRenderLoadMonitor&) = delete;

    // The graph's render notification, with the monitor as context.
    static OSStatus performanceMonitorCallback(void* context, AudioUnitRenderActionFlags* ioActionFlags,
        const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames, AudioBufferList* data) noexcept;

    // Render thread: stamps the cycle's start, at the host time its time stamp gives where it gives one.
    void preRenderTime(const AudioTimeStamp* timeStamp = nullptr) noexcept;
    // Render thread: books the cycle that just ended and posts when the load is high.
    void postRenderTime(UInt32 frames) noexcept;

    // Control thread, at the start of timeline play: the history, its sum and the
    // load start from nothing; the render thread applies it at its next cycle.
    void reset() noexcept;
    void setMixSampleRate(double rate) noexcept { m_mixSampleRate.store(rate, std::memory_order_relaxed); }

    double load() const noexcept { return m_load.load(std::memory_order_relaxed); }
    // Host time of the current (or last) render cycle's first frame; 0 after clearTransportHostTime.
    std::uint64_t transportHostTime() const noexcept { return m_transportHostTime.load(std::memory_order_relaxed); }
    void clearTransportHostTime() noexcept { m_transportHostTime.store(0, std::memory_order_relaxed); }

private:
    std::uint64_t now() const noexcept;
    void applyPendingReset() noexcept;

    foundation::DistributedNotificationCenter& m_center;
    Clock m_clock;
    void* m_clockContext;

    std::atomic<double> m_mixSampleRate;
    std::atomic<std::uint64_t> m_transportHostTime { 0 };
    std::atomic<double> m_load { 0.0 };
    std::atomic<bool> m_resetPending { false };

    // Render thread only.
    std::uint64_t m_renderStartNanos = 0;
    std::array<double, kHistoryLength> m_history {};
    int m_historyIndex = 0;
    double m_historySum = 0.0;
    double m_nearOverloadThreshold = kNearOverloadPercent;
    double m_overloadThreshold = kOverloadPercent;
};

// Hardware property listener of every engine: the hardware reported an
// overload, so "Audio Thread Overload" is posted. Answers 0.
OSStatus audioThreadOverloadListener(unsigned long propertyID, void* context) noexcept;

} // namespace loop
