/*
 * An audio device whose cycles, properties and failures are driven by calls instead of hardware.
 * The caller plays the I/O thread: RunCycle processes one period on the calling thread, between
 * OpenStream, which sizes the buffers, and CloseStream, which waits for cycles under way. Plain
 * settings are atomics, while the name, rates, formats and failure set sit behind m_mutex. Setters
 * that act like a client's request reopen the stream; the Simulate calls note an event as if the
 * device had changed by itself.
 */
#include "Audio/ScriptedAudioDevice.h"

#include <algorithm>
#include <thread>

#include "Audio/RealtimeThread.h"
#include "Audio/RealtimeThreadMark.h"

ScriptedAudioDevice::ScriptedAudioDevice(
    AudioDeviceID id, std::string name, UInt32 inputChannels, UInt32 outputChannels)
    : AudioDevice(id)
    , m_name(std::move(name))
    , m_inputChannels(inputChannels)
    , m_outputChannels(outputChannels)
{
}

// Stops here, while this class's members and overrides still exist; by the time the base
// destructor runs they are gone.
ScriptedAudioDevice::~ScriptedAudioDevice() { StopEverything(); }

std::string ScriptedAudioDevice::Name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void ScriptedAudioDevice::SetName(std::string name)
{
    std::lock_guard lock(m_mutex);
    m_name = std::move(name);
}

bool ScriptedAudioDevice::SetNominalSampleRate(Float64 rate)
{
    {
        // Held for the lookup only: the mutex is not recursive, so the reopening below must run
        // without it for the locking getters to stay callable.
        std::lock_guard lock(m_mutex);
        if (std::find(m_rates.begin(), m_rates.end(), rate) == m_rates.end())
            return false;
    }
    m_rate.store(rate);
    return ReopenStream();
}

std::vector<Float64> ScriptedAudioDevice::AvailableSampleRates() const
{
    std::lock_guard lock(m_mutex);
    return m_rates;
}

void ScriptedAudioDevice::SetAvailableSampleRates(std::vector<Float64> rates)
{
    std::lock_guard lock(m_mutex);
    m_rates = std::move(rates);
}

bool ScriptedAudioDevice::SetBufferFrameSize(UInt32 frames)
{
    // The stream buffers are sized for kMaxPeriodFrames, so a longer period would not fit.
    if (frames == 0 || frames > kMaxPeriodFrames)
        return false;
    m_bufferFrames.store(frames);
    return ReopenStream();
}

void ScriptedAudioDevice::SetLatencies(UInt32 input, UInt32 output)
{
    m_inputLatency.store(input);
    m_outputLatency.store(output);
}

void ScriptedAudioDevice::SetSafetyOffsets(UInt32 input, UInt32 output)
{
    m_inputSafety.store(input);
    m_outputSafety.store(output);
}

AudioDevice::PhysicalFormat ScriptedAudioDevice::Physical(bool input) const
{
    std::lock_guard lock(m_mutex);
    return input ? m_inputPhysical : m_outputPhysical;
}

void ScriptedAudioDevice::SetPhysical(bool input, PhysicalFormat format)
{
    std::lock_guard lock(m_mutex);
    (input ? m_inputPhysical : m_outputPhysical) = format;
}

// Failures are kept per property and direction, so failing one for input leaves its output side
// answering.
void ScriptedAudioDevice::FailProperty(UInt32 property, bool input, bool fail)
{
    std::lock_guard lock(m_mutex);
    if (fail)
        m_failing.insert({ property, input });
    else
        m_failing.erase({ property, input });
}

bool ScriptedAudioDevice::RefusesProperty(UInt32 property, bool input) const
{
    std::lock_guard lock(m_mutex);
    return m_failing.count({ property, input }) != 0;
}

void ScriptedAudioDevice::SetReportedBufferBytes(bool input, UInt32 bytes)
{
    std::lock_guard lock(m_mutex);
    (input ? m_reportedInputBytes : m_reportedOutputBytes) = bytes;
}

UInt32 ScriptedAudioDevice::ReportedBufferBytes(bool input) const
{
    std::lock_guard lock(m_mutex);
    return input ? m_reportedInputBytes : m_reportedOutputBytes;
}

void ScriptedAudioDevice::SimulateRateChange(Float64 rate)
{
    // Skips the list of available rates and the reopening that SetNominalSampleRate goes through:
    // the rate simply is different, and an event is noted.
    m_rate.store(rate);
    NotePending(Event::FormatChanged);
}

void ScriptedAudioDevice::SimulatePeriodChange(UInt32 frames)
{
    // Limited rather than refused, unlike SetBufferFrameSize: 0 becomes 1.
    m_bufferFrames.store(std::clamp<UInt32>(frames, 1, kMaxPeriodFrames));
    NotePending(Event::PeriodChanged);
}

void ScriptedAudioDevice::SimulateChannelChange(UInt32 inputChannels, UInt32 outputChannels)
{
    m_inputChannels.store(inputChannels);
    m_outputChannels.store(outputChannels);
    ReopenStream();
    NotePending(Event::ConfigurationChanged);
}

OSStatus ScriptedAudioDevice::OpenStream(bool wantInput)
{
    // Each opening uses up one planned failure: with a count of 2, two openings fail and the third
    // succeeds.
    if (m_failOpenings.load() > 0) {
        m_failOpenings.fetch_sub(1);
        return kAudioHardwareUnspecifiedError;
    }
    m_openWithInput = wantInput && InputChannels() > 0;
    // Buffers of the size they have stay as they are: a test's thread may be reading the last output.
    if (m_input.size() != std::size_t(kMaxPeriodFrames) * InputChannels())
        m_input.assign(std::size_t(kMaxPeriodFrames) * InputChannels(), 0.0f);
    if (m_output.size() != std::size_t(kMaxPeriodFrames) * Channels())
        m_output.assign(std::size_t(kMaxPeriodFrames) * Channels(), 0.0f);
    m_openings.fetch_add(1);
    // Set last, because a cycle uses the buffers as soon as it sees the stream open.
    m_open.store(true);
    return noErr;
}

void ScriptedAudioDevice::CloseStream()
{
    // Closed before the wait, so that cycles arriving from now on turn back and the count can fall
    // to zero.
    m_open.store(false);
    // A cycle that began before is let finish: its buffers are remade on the next opening.
    while (m_cyclesUnderWay.load() != 0)
        std::this_thread::yield();
}

void ScriptedAudioDevice::RunCycle(const std::vector<Float32>& input, Float64 sampleTime, UInt64 hostTime)
{
    RunCycleOfFrames(BufferFrameSize(), input, sampleTime, hostTime);
}

void ScriptedAudioDevice::RunCycleOfFrames(
    UInt32 frames, const std::vector<Float32>& input, Float64 sampleTime, UInt64 hostTime)
{
    // Counted before m_open is read. The other way round, CloseStream could see no cycle just as
    // one passed the check, and the buffers could be remade under it.
    m_cyclesUnderWay.fetch_add(1);
    if (!m_open.load() || !IsAlive()) {
        m_cyclesUnderWay.fetch_sub(1);
        return;
    }
    RealtimeThreadMark ioThread;
    SetRealtimeFloatingPointMode();
    // Taken from the buffers as opened, not from the current settings, so a channel count changed
    // since then cannot lead past their end.
    const UInt32 inputChannels = m_openWithInput ? UInt32(m_input.size() / kMaxPeriodFrames) : 0;
    const UInt32 outputChannels = UInt32(m_output.size() / kMaxPeriodFrames);
    frames = std::min(frames, kMaxPeriodFrames);
    const std::size_t inputSamples = std::size_t(frames) * inputChannels;
    // Short input is padded with silence and surplus input ignored: 4 frames of 2 channels need 8
    // samples, so with 5 given, 5 are copied and 3 set to zero.
    const std::size_t given = std::min(inputSamples, input.size());
    std::copy(input.begin(), input.begin() + std::ptrdiff_t(given), m_input.begin());
    std::fill(m_input.begin() + std::ptrdiff_t(given), m_input.begin() + std::ptrdiff_t(inputSamples), 0.0f);
    const AudioTimeStamp now = MakeTimeStamp(sampleTime, hostTime);
    // Output is stamped one cycle ahead: at sample time 1000 with 256 frames it reads 1256.
    const AudioTimeStamp output = MakeTimeStamp(sampleTime + frames, hostTime);
    AudioDevice::RunCycle(inputChannels ? m_input.data() : nullptr, inputChannels,
        outputChannels ? m_output.data() : nullptr, outputChannels, frames, now, now, output);
    m_lastFrames = frames;
    m_lastOutputChannels = outputChannels;
    // Counted down last, after the final use of the buffers, since CloseStream may return from
    // here on.
    m_cyclesUnderWay.fetch_sub(1);
}
