#include "Audio/Devices/JackAudioDevice.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>

#include "Audio/Devices/JackClientStart.h"
#include "Audio/Devices/JackSystem.h"
#include "Audio/RealtimeThread.h"
#include "Audio/RealtimeThreadMark.h"
#include "Foundation/HostTime.h"

JackAudioDevice::JackAudioDevice(AudioDeviceID id, std::string client, std::vector<std::string> sources,
    std::vector<std::string> sinks, Physical physical, JackSystem& system)
    : AudioDevice(id)
    , m_client(std::move(client))
    , m_system(system)
    , m_sources(std::move(sources))
    , m_sinks(std::move(sinks))
    , m_physicalSources(physical.sources)
    , m_physicalSinks(physical.sinks)
{
}

JackAudioDevice::~JackAudioDevice() { StopEverything(); }

UInt32 JackAudioDevice::Channels() const
{
    std::lock_guard lock(m_portsMutex);
    return UInt32(m_sinks.size());
}

UInt32 JackAudioDevice::InputChannels() const
{
    std::lock_guard lock(m_portsMutex);
    return UInt32(m_sources.size());
}

Float64 JackAudioDevice::NominalSampleRate() const { return m_system.SampleRate(); }

UInt32 JackAudioDevice::BufferFrameSize() const { return m_system.Period(); }

// The ports are copied first: the system reads their latency under its own lock, which it holds
// while it updates the ports.
UInt32 JackAudioDevice::Latency() const
{
    std::vector<std::string> sinks;
    {
        std::lock_guard lock(m_portsMutex);
        sinks = m_sinks;
    }
    return m_system.PortLatency(sinks, false);
}

UInt32 JackAudioDevice::InputLatency() const
{
    std::vector<std::string> sources;
    {
        std::lock_guard lock(m_portsMutex);
        sources = m_sources;
    }
    return m_system.PortLatency(sources, true);
}

bool JackAudioDevice::ChannelIsPresent(bool input, UInt32 channel) const
{
    std::lock_guard lock(m_portsMutex);
    // A stream opened without input (for playing only) is opened again when input is wanted.
    const bool ofStream = m_streamPorts && IsRunning() && !(input && m_streamSources.empty());
    const std::vector<std::string>& ports
        = ofStream ? (input ? m_streamSources : m_streamSinks) : (input ? m_sources : m_sinks);
    return channel >= 1 && channel <= ports.size() && !ports[channel - 1].empty();
}

void JackAudioDevice::UpdatePorts(std::vector<std::string> sources, std::vector<std::string> sinks, Physical physical)
{
    m_physicalSources.store(physical.sources);
    m_physicalSinks.store(physical.sinks);
    {
        std::lock_guard lock(m_portsMutex);
        if (sources == m_sources && sinks == m_sinks)
            return;
        // A program adds and removes ports while it runs: the stream is not opened again for them
        // (which would stop whatever it carries for a moment). A port of it that went leaves its
        // channel silent, and absent for good: a port of that name may come back as another one.
        const auto forgetGone = [](std::vector<std::string>& stream, const std::vector<std::string>& now) {
            for (std::string& port : stream)
                if (std::find(now.begin(), now.end(), port) == now.end())
                    port.clear();
        };
        forgetGone(m_streamSources, sources);
        forgetGone(m_streamSinks, sinks);
        m_portsChanged = m_streamPorts;
        m_sources = std::move(sources);
        m_sinks = std::move(sinks);
    }
    NotePending(Event::ConfigurationChanged);
}

OSStatus JackAudioDevice::OpenStream(bool wantInput)
{
    std::vector<std::string> sources;
    std::vector<std::string> sinks;
    {
        std::lock_guard lock(m_portsMutex);
        if (wantInput)
            sources = m_sources;
        sinks = m_sinks;
    }
    m_serverGone.store(false);
    m_input.assign(std::size_t(kMaxPeriodFrames) * sources.size(), 0.0f);
    m_output.assign(std::size_t(kMaxPeriodFrames) * sinks.size(), 0.0f);
    NoteAlive();
    // On a loaded machine libjack may give up on a thread of the client that was slow to begin: the
    // client is started again (see JackClientStart.h), a client that did not start left to itself.
    bool portsRefused = false;
    const auto setUp = [&](jack_client_t* client, std::string*) {
        m_inports.clear();
        m_outports.clear();
        m_jack = client;
        m_system.AddOwnClient(jack_get_client_name(client));
        const auto add
            = [&](std::vector<jack_port_t*>& ports, const char* kind, std::size_t count, unsigned long flags) {
                  for (std::size_t i = 0; i < count; ++i) {
                      const std::string name = kind + std::to_string(i);
                      jack_port_t* port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
                      if (!port)
                          return false;
                      ports.push_back(port);
                  }
                  return true;
              };
        if (!add(m_inports, "inport ", sources.size(), JackPortIsInput)
            || !add(m_outports, "outport ", sinks.size(), JackPortIsOutput)) {
            portsRefused = true;
            m_system.RemoveOwnClient(jack_get_client_name(client));
            return false;
        }
        jack_set_process_callback(client, &JackAudioDevice::Process, this);
        jack_on_shutdown(client, &JackAudioDevice::OnShutdown, this);
        m_cycleClock.reset(jack_get_sample_rate(client));
        return true;
    };
    m_jack = StartJackClient("Tessaryn", JackNoStartServer, kClientStarts, setUp, nullptr);
    if (!m_jack) {
        m_inports.clear();
        m_outports.clear();
        return portsRefused ? kAudioHardwareUnspecifiedError : kAudioHardwareNotRunningError;
    }
    m_ownName = jack_get_client_name(m_jack);
    // A port of the device that went meanwhile leaves its channel silent.
    for (std::size_t i = 0; i < m_inports.size(); ++i)
        jack_connect(m_jack, sources[i].c_str(), jack_port_name(m_inports[i]));
    for (std::size_t i = 0; i < m_outports.size(); ++i)
        jack_connect(m_jack, jack_port_name(m_outports[i]), sinks[i].c_str());
    std::lock_guard lock(m_portsMutex);
    m_streamSources = std::move(sources);
    m_streamSinks = std::move(sinks);
    m_streamPorts = true;
    m_portsChanged = false;
    return noErr;
}

bool JackAudioDevice::IdleStreamServes() const
{
    std::lock_guard lock(m_portsMutex);
    return m_jack && !m_serverGone.load() && !m_portsChanged;
}

void JackAudioDevice::CloseStream()
{
    if (!m_jack)
        return;
    // Deactivating waits for a process callback under way to return. A client whose server ended
    // is left to the client library: closing it can hang the library (see JackSystem).
    if (!m_serverGone.load()) {
        jack_deactivate(m_jack);
        jack_client_close(m_jack);
    }
    m_jack = nullptr;
    m_system.RemoveOwnClient(m_ownName);
    m_inports.clear();
    m_outports.clear();
    std::lock_guard lock(m_portsMutex);
    m_streamSources.clear();
    m_streamSinks.clear();
    m_streamPorts = false;
}

void JackAudioDevice::OnShutdown(void* context)
{
    auto* self = static_cast<JackAudioDevice*>(context);
    self->m_serverGone.store(true);
    self->NoteLoss();
}

int JackAudioDevice::Process(jack_nframes_t frames, void* context)
{
    // A sound system may end its callback thread by cancelling it, at any instruction (JACK's
    // client thread cancels asynchronously). Our code is never cut off: a cancellation waits
    // until the callback has returned.
    int cancelState = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    auto* self = static_cast<JackAudioDevice*>(context);
    RealtimeThreadMark ioThread;
    SetRealtimeFloatingPointMode();

    // The server counts time on the raw monotonic clock; host time is the ordinary monotonic one. A cycle whose
    // times the server tells wrong (a loaded machine) is placed by its frames from the last it told right.
    const JackCycleClock::Cycle cycle = self->m_cycleClock.current(self->m_jack, frames);
    const SInt64 offset = JackCycleClock::offsetNow();
    const auto hostTime
        = [offset](double microseconds) { return UInt64(SInt64(std::llround(microseconds * 1000.0)) + offset); };
    const Float64 cycleFrame = cycle.frame;
    const double cycleStart = cycle.microseconds;
    const double nextStart = cycle.microseconds + frames * cycle.microsecondsPerFrame;

    const UInt32 count = std::min<UInt32>(frames, kMaxPeriodFrames);
    const std::size_t inputs = self->m_inports.size();
    const std::size_t outputs = self->m_outports.size();
    for (std::size_t c = 0; c < inputs; ++c) {
        const auto* source = static_cast<const Float32*>(jack_port_get_buffer(self->m_inports[c], frames));
        for (UInt32 f = 0; f < count; ++f)
            self->m_input[std::size_t(f) * inputs + c] = source[f];
    }
    const AudioTimeStamp now = MakeTimeStamp(cycleFrame, hostTime(cycleStart));
    const AudioTimeStamp output = MakeTimeStamp(cycleFrame + frames, hostTime(nextStart));
    self->RunCycle(inputs ? self->m_input.data() : nullptr, UInt32(inputs), outputs ? self->m_output.data() : nullptr,
        UInt32(outputs), count, now, now, output);
    for (std::size_t c = 0; c < outputs; ++c) {
        auto* target = static_cast<Float32*>(jack_port_get_buffer(self->m_outports[c], frames));
        for (UInt32 f = 0; f < frames; ++f)
            target[f] = f < count ? self->m_output[std::size_t(f) * outputs + c] : 0.0f;
    }
    pthread_setcancelstate(cancelState, nullptr);
    return 0;
}
