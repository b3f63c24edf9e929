#pragma once
// The JACK server as a sound system: every client with audio ports (but our own) is a device,
// its output ports the device's input channels and its input ports the device's output
// channels, so the server's "system" client is the sound card and any other program's client
// can be recorded from or played into. A control client without ports listens for clients and
// ports coming and going, a new period or rate, and the server's end; the hardware layer's
// event thread turns those into devices that come and go and into device events.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <jack/jack.h>

#include "Audio/AudioDeviceBackend.h"

class JackAudioDevice;

class JackSystem {
public:
    JackSystem() = default;
    ~JackSystem();
    JackSystem(const JackSystem&) = delete;
    JackSystem& operator=(const JackSystem&) = delete;

    // Connects to the server JACK_DEFAULT_SERVER names (never starting one); false when no server answers.
    bool Connect();
    // Whether a client of the server has ports to play into.
    bool OffersOutput() const;
    // Hands the host the server's devices; from then on Poll follows them.
    void Publish(AudioDeviceBackend::Host& host) { Scan(host); }
    AudioDeviceID DefaultDevice(bool input) const;
    // Event thread: follows the server's changes; a server that ended takes its devices with it.
    void Poll(AudioDeviceBackend::Host& host);
    // The thread that asks for the devices: a server that ended is noticed, and one started again
    // (under the same name) connected, its devices back under their former IDs.
    void Refresh(AudioDeviceBackend::Host& host);

    // What every device of the server shares.
    Float64 SampleRate() const { return m_rate.load(); }
    UInt32 Period() const { return m_period.load(); }
    // The latency the server reports for a device's ports (capture latency for its output ports).
    UInt32 PortLatency(const std::vector<std::string>& ports, bool capture) const;

    // Our own clients are no devices.
    void AddOwnClient(const std::string& name);
    void RemoveOwnClient(const std::string& name);

private:
    // Starts of the control client before the server is taken for not answering.
    static constexpr int kControlStarts = 3;

    struct Client {
        std::vector<std::string> outputPorts; // the device's input channels
        std::vector<std::string> inputPorts; // the device's output channels
        bool physicalOutputs = false;
        bool physicalInputs = false;
    };

    static void OnShutdown(void* context);
    static void OnClientRegistration(const char* name, int registered, void* context);
    static void OnPortRegistration(jack_port_id_t port, int registered, void* context);
    static int OnBufferSize(jack_nframes_t frames, void* context);
    static int OnSampleRate(jack_nframes_t rate, void* context);

    std::map<std::string, Client> ReadClients() const;
    void Scan(AudioDeviceBackend::Host& host);
    void Disconnect(AudioDeviceBackend::Host& host);

    // Held while the control client is made, read, or closed.
    mutable std::recursive_mutex m_controlMutex;
    jack_client_t* m_control = nullptr;
    std::atomic<bool> m_dirty { false };
    std::atomic<bool> m_shutdown { false };
    std::atomic<Float64> m_rate { 0.0 };
    std::atomic<UInt32> m_period { 0 };
    mutable std::mutex m_mutex;
    std::set<std::string> m_ownClients;
    // Present devices by client name; the hardware layer owns them.
    std::map<std::string, JackAudioDevice*> m_devices;
    AudioDeviceID m_defaultInput = kAudioDeviceUnknown;
    AudioDeviceID m_defaultOutput = kAudioDeviceUnknown;
};
