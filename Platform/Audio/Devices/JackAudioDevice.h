#pragma once
// A JACK client's ports as one device. Running it opens a client of our own ("Tessaryn",
// or the name JACK gives the next one) whose "inport N" ports listen to the device's output
// ports and whose "outport N" ports feed its input ports. The server fixes the rate and the
// period; host times are the server's cycle times on the host clock.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <jack/jack.h>

#include "Audio/AudioDevice.h"
#include "Audio/JackCycleClock.h"

class JackSystem;

class JackAudioDevice : public AudioDevice {
public:
    // physical: whether the client's output and input ports are the server's hardware (flagged
    // JackPortIsPhysical), as the server's own "system" client's are.
    struct Physical {
        bool sources = false;
        bool sinks = false;
    };
    JackAudioDevice(AudioDeviceID id, std::string client, std::vector<std::string> sources,
        std::vector<std::string> sinks, Physical physical, JackSystem& system);
    ~JackAudioDevice() override;

    std::string Name() const override { return m_client; }
    UInt32 Channels() const override;
    UInt32 InputChannels() const override;
    Float64 NominalSampleRate() const override;
    bool SetNominalSampleRate(Float64 rate) override { return rate == NominalSampleRate(); }
    std::vector<Float64> AvailableSampleRates() const override { return { NominalSampleRate() }; }
    UInt32 BufferFrameSize() const override;
    // The server's period is every client's: a device cannot choose another.
    bool SetBufferFrameSize(UInt32 frames) override { return frames == BufferFrameSize(); }
    UInt32 Latency() const override;
    UInt32 InputLatency() const override;
    // Another program's ports are not: in a period the server skips, that program does not run either.
    bool SideIsPhysical(bool input) const override { return input ? m_physicalSources.load() : m_physicalSinks.load(); }
    bool ChannelIsPresent(bool input, UInt32 channel) const override;
    // Its cycles' time stamps count the server's frames.
    bool CountsServerFrames() const override { return true; }

    // Event thread: the client's ports changed (a running stream goes on with the ports it has;
    // the next one takes the new ones), or the server's rate or period did.
    void UpdatePorts(std::vector<std::string> sources, std::vector<std::string> sinks, Physical physical);
    void NoteServerChange(Event event) { NotePending(event); }
    void NoteServerGone() { NoteLoss(); }

protected:
    OSStatus OpenStream(bool wantInput) override;
    void CloseStream() override;
    bool StreamHasInput() const override { return !m_inports.empty(); }
    // A client of the server stays in its graph between plays: opening one takes the server many
    // requests, which a loaded machine makes a second or more, and a followed clock's song would
    // begin that much late at every start and locate.
    bool KeepsIdleStream() const override { return true; }
    bool IdleStreamServes() const override;

private:
    // Starts of the stream's client before the device is taken for not answering.
    static constexpr int kClientStarts = 3;

    static int Process(jack_nframes_t frames, void* context);
    static void OnShutdown(void* context);

    const std::string m_client;
    JackSystem& m_system;
    mutable std::mutex m_portsMutex;
    std::vector<std::string> m_sources; // the device's output ports: our input
    std::vector<std::string> m_sinks; // the device's input ports: our output
    std::atomic<bool> m_physicalSources { false };
    std::atomic<bool> m_physicalSinks { false };
    // The ports the running stream was opened with, under m_portsMutex; a port that went since is
    // left empty. Without a stream, none.
    std::vector<std::string> m_streamSources;
    std::vector<std::string> m_streamSinks;
    bool m_streamPorts = false;
    // The device's ports changed since the stream opened.
    bool m_portsChanged = false;

    // The stream; set up while it is closed, read by the process callback while it runs.
    jack_client_t* m_jack = nullptr;
    std::atomic<bool> m_serverGone { false };
    std::string m_ownName;
    std::vector<jack_port_t*> m_inports;
    std::vector<jack_port_t*> m_outports;
    std::vector<Float32> m_input;
    std::vector<Float32> m_output;
    // On the process thread (and before the stream starts).
    JackCycleClock m_cycleClock;
};
