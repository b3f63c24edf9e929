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

NullAudioDevice::~NullAudioDevice() { Stop(); }

bool NullAudioDevice::SetNominalSampleRate(Float64 rate)
{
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
    if (frames == 0 || frames > 16384)
        return false;
    m_bufferFrames.store(frames);
    return true;
}

void NullAudioDevice::SetManual(bool manual)
{
    const bool wasRunning = m_running.load();
    IOProc proc = m_proc;
    void* context = m_context;
    if (wasRunning)
        Stop();
    m_manual.store(manual);
    if (wasRunning)
        Start(proc, context);
}

OSStatus NullAudioDevice::Start(IOProc proc, void* context)
{
    if (!proc)
        return paramErr;
    if (m_running.load())
        return noErr;
    m_proc = proc;
    m_context = context;
    m_buffer.assign(std::size_t(m_bufferFrames.load()) * m_channels, 0.0f);
    NoteAlive();
    m_running.store(true);
    if (!m_manual.load()) {
        std::lock_guard lock(m_mutex);
        m_quit = false;
        m_thread = std::thread([this] { ThreadMain(); });
    }
    return noErr;
}

void NullAudioDevice::Stop()
{
    if (!m_running.exchange(false))
        return;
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
    if (!m_running.load() || !IsAlive())
        return;
    RealtimeThreadMark renderThread;
    SetRealtimeFloatingPointMode();
    std::fill(m_buffer.begin(), m_buffer.end(), 0.0f);
    m_proc(m_context, m_buffer.data(), UInt32(m_buffer.size() / m_channels), hostTime);
}

void NullAudioDevice::ThreadMain()
{
    using Clock = std::chrono::steady_clock;
    const UInt32 frames = m_bufferFrames.load();
    const auto period = std::chrono::nanoseconds(std::llround(frames * 1e9 / m_rate.load()));
    auto next = Clock::now();
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        lock.unlock();
        RunCycle(foundation::hostTimeNow());
        lock.lock();
        next += period;
        if (Clock::now() > next + period) {
            // Fell behind by more than a period: that is an overload, and time starts again from now.
            NoteOverload();
            next = Clock::now();
        }
        m_wake.wait_until(lock, next, [this] { return m_quit; });
    }
}
