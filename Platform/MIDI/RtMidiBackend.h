#pragma once
// The machine's MIDI through the RtMidi library: the ALSA sequencer, or a
// JACK server (whose time stamps RtMidi quantises to the server's period;
// JackMIDIBackend is exact). RtMidi opens one client per port and knows no
// set-up notices: this backend keeps one RtMidi object per connected source,
// per destination written to and per virtual endpoint, hides the ports it
// made itself, and polls the port lists for changes. Clock, time code and
// system-exclusive input are switched on (RtMidi ignores them by default).
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MIDI/MIDIBackend.h"

class RtMidiIn;
class RtMidiOut;

class RtMidiBackend final : public MIDIBackend {
public:
    enum class Api { Alsa, Jack };
    static constexpr const char* kClientName = "Tessaryn MIDI Client";

    explicit RtMidiBackend(Api api);
    ~RtMidiBackend() override;

    std::string name() const override { return m_api == Api::Alsa ? "alsa" : "rtmidi-jack"; }
    bool start(MIDIBackendSink* sink) override;
    void stop() override;
    std::vector<MIDIMachineEndpoint> endpoints() override;
    bool openSource(const std::string& key) override;
    void closeSource(const std::string& key) override;
    void send(const std::string& key, const Byte* bytes, std::size_t length, MIDITimeStamp time) override;
    bool createVirtualSource(const std::string& name, std::string* key) override;
    bool createVirtualDestination(const std::string& name, std::string* key) override;
    void disposeVirtual(const std::string& key) override;

    // Splits a port name of the API into its device (client) and port parts.
    static void splitPortName(Api api, const std::string& full, std::string* device, std::string* port);

private:
    struct Input;
    std::vector<MIDIMachineEndpoint> endpointsLocked();
    std::set<std::string> portNamesLocked();
    std::unique_ptr<Input> makeInput(const std::string& key);
    // Runs make, then counts the ports that appeared meanwhile as this backend's own.
    template <class Make> void noteOwnPortsLocked(Make make);
    void poll();
    std::string signatureLocked();

    const Api m_api;
    std::mutex m_mutex;
    MIDIBackendSink* m_sink = nullptr;
    std::unique_ptr<RtMidiIn> m_sourceLister;
    std::unique_ptr<RtMidiOut> m_destinationLister;
    std::set<std::string> m_ownPorts;
    std::map<std::string, std::unique_ptr<Input>> m_inputs;
    std::map<std::string, std::unique_ptr<RtMidiOut>> m_outputs;
    std::map<std::string, std::unique_ptr<Input>> m_virtualInputs;
    std::map<std::string, std::unique_ptr<RtMidiOut>> m_virtualOutputs;
    int m_nextVirtual = 1;

    std::mutex m_pollMutex;
    std::condition_variable m_pollWake;
    bool m_polling = false;
    std::thread m_pollThread;
};
