#include "Audio/Devices/JackSystem.h"

#include <algorithm>

#include "Audio/Devices/JackAudioDevice.h"
#include "Audio/Devices/JackClientStart.h"

namespace {

// The client library's own messages (a server that is not running, on every attempt to find one)
// say nothing a user can act on: failures reach the caller as statuses.
void QuietJack(const char*) { }

} // namespace

JackSystem::~JackSystem()
{
    if (m_control && !m_shutdown.load())
        jack_client_close(m_control);
}

bool JackSystem::Connect()
{
    std::lock_guard control(m_controlMutex);
    jack_set_error_function(&QuietJack);
    jack_set_info_function(&QuietJack);
    m_shutdown.store(false);
    m_dirty.store(false);
    // Started again where a loaded machine ran a thread libjack started for it too late (JackClientStart.h).
    const auto setUp = [this](jack_client_t* client, std::string*) {
        jack_on_shutdown(client, &JackSystem::OnShutdown, this);
        jack_set_client_registration_callback(client, &JackSystem::OnClientRegistration, this);
        jack_set_port_registration_callback(client, &JackSystem::OnPortRegistration, this);
        jack_set_buffer_size_callback(client, &JackSystem::OnBufferSize, this);
        jack_set_sample_rate_callback(client, &JackSystem::OnSampleRate, this);
        return true;
    };
    m_control = StartJackClient("Tessaryn Devices", JackNoStartServer, kControlStarts, setUp, nullptr);
    if (!m_control)
        return false;
    m_rate.store(Float64(jack_get_sample_rate(m_control)));
    m_period.store(jack_get_buffer_size(m_control));
    return true;
}

bool JackSystem::OffersOutput() const
{
    std::lock_guard control(m_controlMutex);
    for (const auto& [name, client] : ReadClients())
        if (!client.inputPorts.empty())
            return true;
    return false;
}

void JackSystem::OnShutdown(void* context) { static_cast<JackSystem*>(context)->m_shutdown.store(true); }

void JackSystem::OnClientRegistration(const char*, int, void* context)
{
    static_cast<JackSystem*>(context)->m_dirty.store(true);
}

void JackSystem::OnPortRegistration(jack_port_id_t, int, void* context)
{
    static_cast<JackSystem*>(context)->m_dirty.store(true);
}

int JackSystem::OnBufferSize(jack_nframes_t, void* context)
{
    static_cast<JackSystem*>(context)->m_dirty.store(true);
    return 0;
}

int JackSystem::OnSampleRate(jack_nframes_t, void* context)
{
    static_cast<JackSystem*>(context)->m_dirty.store(true);
    return 0;
}

void JackSystem::AddOwnClient(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_ownClients.insert(name);
}

void JackSystem::RemoveOwnClient(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_ownClients.erase(name);
}

std::map<std::string, JackSystem::Client> JackSystem::ReadClients() const
{
    std::map<std::string, Client> clients;
    const char** ports = jack_get_ports(m_control, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0);
    std::set<std::string> own;
    {
        std::lock_guard lock(m_mutex);
        own = m_ownClients;
    }
    own.insert(jack_get_client_name(m_control));
    for (std::size_t i = 0; ports && ports[i]; ++i) {
        const std::string name = ports[i];
        const std::size_t colon = name.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string client = name.substr(0, colon);
        if (own.count(client))
            continue;
        jack_port_t* port = jack_port_by_name(m_control, ports[i]);
        if (!port)
            continue;
        const int flags = jack_port_flags(port);
        Client& entry = clients[client];
        if (flags & JackPortIsOutput) {
            entry.outputPorts.push_back(name);
            entry.physicalOutputs = entry.physicalOutputs || (flags & JackPortIsPhysical);
        } else if (flags & JackPortIsInput) {
            entry.inputPorts.push_back(name);
            entry.physicalInputs = entry.physicalInputs || (flags & JackPortIsPhysical);
        }
    }
    jack_free(ports);
    return clients;
}

void JackSystem::Scan(AudioDeviceBackend::Host& host)
{
    const Float64 rate = Float64(jack_get_sample_rate(m_control));
    const UInt32 period = jack_get_buffer_size(m_control);
    const bool rateChanged = rate != m_rate.exchange(rate);
    const bool periodChanged = period != m_period.exchange(period);
    const std::map<std::string, Client> clients = ReadClients();

    std::vector<AudioDeviceID> gone;
    std::vector<std::pair<JackAudioDevice*, const Client*>> kept;
    std::vector<std::unique_ptr<AudioDevice>> came;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_devices.begin(); it != m_devices.end();) {
            if (clients.count(it->first) == 0) {
                gone.push_back(it->second->ID());
                it = m_devices.erase(it);
            } else {
                ++it;
            }
        }
        AudioDeviceID defaults[2] = { kAudioDeviceUnknown, kAudioDeviceUnknown };
        bool physical[2] = { false, false };
        for (const auto& [name, client] : clients) {
            JackAudioDevice* device = nullptr;
            if (auto found = m_devices.find(name); found != m_devices.end()) {
                device = found->second;
                kept.emplace_back(device, &client);
            } else {
                auto made = std::make_unique<JackAudioDevice>(host.IDForKey("jack " + name), name, client.outputPorts,
                    client.inputPorts, JackAudioDevice::Physical { client.physicalOutputs, client.physicalInputs },
                    *this);
                device = made.get();
                m_devices.emplace(name, device);
                came.push_back(std::move(made));
            }
            // The sound card: the client whose ports are physical; else the first with channels.
            const bool has[2] = { !client.inputPorts.empty(), !client.outputPorts.empty() };
            const bool isPhysical[2] = { client.physicalInputs, client.physicalOutputs };
            for (int side = 0; side < 2; ++side) {
                if (isPhysical[side] && !physical[side]) {
                    defaults[side] = device->ID();
                    physical[side] = true;
                } else if (defaults[side] == kAudioDeviceUnknown && has[side]) {
                    defaults[side] = device->ID();
                }
            }
        }
        m_defaultOutput = defaults[0];
        m_defaultInput = defaults[1];
    }
    // Outside the lock: a device whose ports changed notes it (its running stream keeps the ports it has).
    for (const auto& [device, client] : kept) {
        device->UpdatePorts(client->outputPorts, client->inputPorts,
            JackAudioDevice::Physical { client->physicalOutputs, client->physicalInputs });
        if (rateChanged)
            device->NoteServerChange(AudioDevice::Event::FormatChanged);
        if (periodChanged)
            device->NoteServerChange(AudioDevice::Event::PeriodChanged);
    }
    for (AudioDeviceID id : gone)
        host.DeviceWent(id);
    for (auto& device : came)
        host.DeviceCame(std::move(device));
}

AudioDeviceID JackSystem::DefaultDevice(bool input) const
{
    std::lock_guard lock(m_mutex);
    return input ? m_defaultInput : m_defaultOutput;
}

void JackSystem::Disconnect(AudioDeviceBackend::Host& host)
{
    std::vector<AudioDeviceID> gone;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [name, device] : m_devices) {
            device->NoteServerGone();
            gone.push_back(device->ID());
        }
        m_devices.clear();
        m_defaultInput = m_defaultOutput = kAudioDeviceUnknown;
    }
    for (AudioDeviceID id : gone)
        host.DeviceWent(id);
    // Closing a client of a server that ended can hang the client library for good when another
    // thread of the process opens a client meanwhile (the two take its locks in opposite orders):
    // the dead client is left to the library.
    m_control = nullptr;
}

void JackSystem::Poll(AudioDeviceBackend::Host& host)
{
    std::lock_guard control(m_controlMutex);
    if (m_control && m_shutdown.load())
        Disconnect(host);
    // A server that ended is looked for again only when devices are asked for (Refresh), on the
    // asking thread: the client library can hang for good when two threads open clients at once,
    // and this thread would open its client beside whatever the process opens.
    if (m_control && m_dirty.exchange(false))
        Scan(host);
}

void JackSystem::Refresh(AudioDeviceBackend::Host& host)
{
    std::lock_guard control(m_controlMutex);
    if (m_control && m_shutdown.load())
        Disconnect(host);
    if (!m_control && Connect())
        Scan(host);
}

UInt32 JackSystem::PortLatency(const std::vector<std::string>& ports, bool capture) const
{
    std::lock_guard control(m_controlMutex);
    if (!m_control)
        return 0;
    UInt32 latency = 0;
    for (const std::string& name : ports)
        if (jack_port_t* port = jack_port_by_name(m_control, name.c_str())) {
            jack_latency_range_t range {};
            jack_port_get_latency_range(port, capture ? JackCaptureLatency : JackPlaybackLatency, &range);
            latency = std::max<UInt32>(latency, range.max);
        }
    return latency;
}
