/*
 * Runs I/O procedures without hardware by passing a float buffer and a running sample time to
 * AudioDevice::RunCycle. In timed mode the thread that OpenStream starts does this once per
 * period; in manual mode the caller's thread does. The buffer is sized at open, so the setters
 * only store values for a later open. The mutex guards m_quit and is released while a cycle runs.
 */
#include "Audio/NullAudioDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Audio/RealtimeThread.h"
#include "Audio/RealtimeThreadMark.h"
#include "Foundation/HostTime.h"

NullAudioDevice::NullAudioDevice(AudioDeviceID id, UInt32 channels)
    : AudioDevice(id)
    , m_channels(std::clamp<UInt32>(channels, 1, kMaxChannels))
{
}

// Needed here: in the base destructor virtual calls no longer reach this class's CloseStream, and
// destroying a joinable m_thread terminates the process.
NullAudioDevice::~NullAudioDevice() { StopEverything(); }

bool NullAudioDevice::SetNominalSampleRate(Float64 rate)
{
    // The negated range also refuses NaN, which fails both comparisons.
    if (!(rate >= 1000.0 && rate <= 768000.0))
        return false;
    m_rate.store(rate);
    return true;
}

std::vector<Float64> NullAudioDevice::AvailableSampleRates() const
{
    return { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
}

bool NullAudioDevice::SetBufferFrameSize(UInt32 frames)
{
    // A running device keeps its period until it is started again.
    if (frames == 0 || frames > kMaxPeriodFrames)
        return false;
    m_bufferFrames.store(frames);
    return true;
}

void NullAudioDevice::SetManual(bool manual)
{
    if (m_manual.exchange(manual) == manual)
        return;
    ReopenStream();
}

OSStatus NullAudioDevice::OpenStream(bool)
{
    m_buffer.assign(std::size_t(m_bufferFrames.load()) * m_channels, 0.0f);
    m_framesRun.store(0);
    NoteAlive();
    m_open.store(true);
    if (!m_manual.load()) {
        std::lock_guard lock(m_mutex);
        m_quit = false;
        m_thread = std::thread([this] { ThreadMain(); });
    }
    return noErr;
}

void NullAudioDevice::CloseStream()
{
    m_open.store(false);
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void NullAudioDevice::RunCycle(UInt64 hostTime)
{
    if (!m_open.load() || !IsAlive())
        return;
    RealtimeThreadMark renderThread;
    SetRealtimeFloatingPointMode();
    // Taken from the buffer, not m_bufferFrames, which may have changed since the open.
    const UInt32 frames = UInt32(m_buffer.size() / m_channels);
    const UInt64 sampleTime = m_framesRun.fetch_add(frames);
    const AudioTimeStamp now = MakeTimeStamp(Float64(sampleTime), hostTime);
    AudioDevice::RunCycle(nullptr, 0, m_buffer.data(), m_channels, frames, now, now, now);
}

void NullAudioDevice::ThreadMain()
{
    using Clock = std::chrono::steady_clock;
    const UInt32 frames = m_bufferFrames.load();
    // 512 frames at 48000 Hz give 10,666,667 ns.
    const auto period = std::chrono::nanoseconds(std::llround(frames * 1e9 / m_rate.load()));
    auto next = Clock::now();
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        lock.unlock();
        RunCycle(foundation::hostTimeNow());
        lock.lock();
        // Counts from the previous deadline, so small wake-up delays do not add up.
        next += period;
        if (Clock::now() > next + period) {
            // Fell behind by more than a period: that is an overload, and time starts again from now.
            NoteOverload();
            next = Clock::now();
        }
        m_wake.wait_until(lock, next, [this] { return m_quit; });
    }
}
