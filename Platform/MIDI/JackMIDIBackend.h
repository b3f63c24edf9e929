#pragma once
// The machine's MIDI through a JACK server, exact to the frame: what arrives
// is stamped with the host time of its frame, and sends are handed over a
// little ahead of their time and written at their frame. One JACK client
// ("Tessaryn MIDI Client") with an input port per connected source (so that
// each source keeps its identity), an output port per destination written to,
// and a port per virtual endpoint. The process callback neither allocates
// nor locks: ports reach it through atomics, messages through message rings.
//
// It follows the sound this process plays (its clock, read once a cycle): a
// send stamped with the sound's time is written in the cycle, and at the frame,
// that carries the sound of that time, however late or early the server's
// cycles ran against the host clock.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>
#include <semaphore.h>

#include "Audio/JackCycleClock.h"
#include "Audio/MessageRing.h"
#include "MIDI/MIDIBackend.h"
#include "MIDI/ServerHolds.h"
#include "MIDI/SoundTimes.h"

class JackMIDIBackend final : public MIDIBackend {
public:
    static constexpr const char* kClientName = "Tessaryn MIDI Client";
    static constexpr std::size_t kMaximumPorts = 64;
    // Longest message carried; longer system-exclusive messages are dropped.
    static constexpr std::size_t kMaximumMessage = 4096;

    JackMIDIBackend();
    ~JackMIDIBackend() override;

    std::string name() const override { return "jack"; }
    MIDITimeStamp sendAhead() const override { return m_ahead.load(); }
    MIDITimeStamp inputHeardUntil() const override { return m_alive ? m_inputHeardUntil.load() : 0; }
    MIDITimeStamp inputHeldBetween(MIDITimeStamp from, MIDITimeStamp to) const override
    {
        return m_alive ? m_holds.heldBetween(from, to) : 0;
    }
    bool soundSecondsAt(MIDITimeStamp time, double* seconds) const override;
    bool start(MIDIBackendSink* sink) override;
    void stop() override;
    std::vector<MIDIMachineEndpoint> endpoints() override;
    bool openSource(const std::string& key) override;
    void closeSource(const std::string& key) override;
    void send(const std::string& key, const Byte* bytes, std::size_t length, MIDITimeStamp time) override;
    void flush(const std::string& key) override;
    bool setSoundClock(MIDISoundClock clock, void* context) override;
    bool followsSoundClock() const override { return m_soundClock.load() != nullptr; }
    bool createVirtualSource(const std::string& name, std::string* key) override;
    bool createVirtualDestination(const std::string& name, std::string* key) override;
    void disposeVirtual(const std::string& key) override;

private:
    // What goes before a message's bytes in the rings.
    struct InputRecord {
        std::uint64_t time;
        std::uint32_t slot;
        std::uint32_t generation;
    };
    struct OutputRecord {
        std::uint64_t time;
        std::uint32_t generation;
    };
    using InputRing = MessageRing<InputRecord>;
    using OutputRing = MessageRing<OutputRecord>;
    struct InputSlot {
        std::atomic<jack_port_t*> port { nullptr };
        std::atomic<std::uint32_t> generation { 0 };
        std::string key;
    };
    struct OutputSlot {
        std::atomic<jack_port_t*> port { nullptr };
        // Raised by a flush: what was queued before is dropped.
        std::atomic<std::uint32_t> generation { 0 };
        std::unique_ptr<OutputRing> ring; // stamped with host times
        std::unique_ptr<OutputRing> frameRing; // stamped with the sound's time
        std::string key;
    };
    struct SoundClock {
        MIDISoundClock read;
        void* context;
    };

    static int process(jack_nframes_t frames, void* context);
    static void portRegistration(jack_port_id_t port, int registered, void* context);
    static void serverShutdown(void* context);
    void processInputs(jack_nframes_t frames, std::uint64_t cycleStart, double nanosecondsPerFrame);
    void processOutputs(jack_nframes_t frames, std::uint64_t cycleStart, double nanosecondsPerFrame);
    // Where the sound is at the start of this cycle (in the server's frames), from where it says it is.
    void followSound(jack_nframes_t frames);
    // Waits until the process callback has run twice since (or the server is gone).
    void waitForCycles();
    void readLoop();
    void measureClockOffset();
    std::string signature();
    // Connects the ports of the sources listened to that lost their connection or could not be connected yet
    // (making our port for one that has none); false while one that is there is still not connected.
    bool reconnectSources();

    jack_port_t* registerPortLocked(const std::string& name, bool input);
    // Takes the port out of the process callback's hands, then unregisters it.
    void retirePortLocked(std::atomic<jack_port_t*>& slot);
    int openInputLocked(const std::string& portName, const std::string& key);
    // A slot for a source listened to, with our port where the server made one (-1: no slot is free).
    int reserveInputLocked(const std::string& key);
    int openOutputLocked(const std::string& portName, const std::string& key);
    void closeInputLocked(int slot);
    void closeOutputLocked(int slot);

    std::mutex m_mutex;
    jack_client_t* m_client = nullptr;
    MIDIBackendSink* m_sink = nullptr;
    std::array<InputSlot, kMaximumPorts> m_inputs;
    std::array<OutputSlot, kMaximumPorts> m_outputs;
    std::map<std::string, int> m_sourceInputs;
    std::map<std::string, int> m_destinationOutputs;
    std::map<std::string, int> m_virtualInputs;
    std::map<std::string, int> m_virtualOutputs;
    int m_portNumber = 1;
    std::unique_ptr<InputRing> m_inputRing;
    sem_t m_inputReady;
    std::atomic<std::uint64_t> m_cycles { 0 };
    // The end of the latest cycle whose input is in the ring (process thread), and of the latest whose
    // input the reader has handed to the sink (reader thread).
    std::atomic<MIDITimeStamp> m_cycleInputEnd { 0 };
    std::atomic<MIDITimeStamp> m_inputHeardUntil { 0 };
    // Where the server ran no cycle, and where the sound was in the cycles it ran (noted by the process
    // thread).
    ServerHolds m_holds;
    SoundTimes m_soundTimes;
    // On the process thread (and at the start, before it runs).
    JackCycleClock m_cycleClock;
    // Host time minus JACK time, in nanoseconds.
    std::atomic<std::int64_t> m_clockOffset { 0 };
    // On the reader thread (and at the start, before it runs).
    bool m_clockOffsetKnown = false;
    std::uint64_t m_clockPairingWindow = ~std::uint64_t(0);
    std::atomic<MIDITimeStamp> m_ahead { 20'000'000 };
    std::atomic<SoundClock*> m_soundClock { nullptr };
    std::atomic<double> m_sampleRate { 0.0 };
    // Process thread: the sound's frame at this cycle's start, when known.
    bool m_soundKnown = false;
    double m_soundFrame = 0;
    jack_nframes_t m_soundCycleStart = 0;
    bool m_soundWaiting = false;
    std::atomic<bool> m_alive { false };
    std::atomic<bool> m_setupMayHaveChanged { false };
    std::atomic<bool> m_reading { false };
    std::thread m_reader;
};
