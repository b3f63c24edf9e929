#pragma once
// A JACK client of a test's own, standing for another MIDI program: it finds
// and connects ports (waiting for clients that have only just started), runs
// the server's transport, plays one message every so many frames, and records
// what reaches its input. Each message it plays or hears comes with the
// server's time of its frame: the dummy driver's frames do not keep exact
// time, so frames alone would time nothing. Its process cycles count the
// server's: what a test waits for on the server, it waits for in cycles.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <jack/jack.h>

#include "Audio/JackCycleClock.h"
#include "MIDI/MIDITypes.h"
#include "TestSupport/JackTestServer.h"

namespace miditest {

class JackMIDIPeer {
public:
    struct Event {
        jack_nframes_t frame;
        Byte status;
        // On the server's clock.
        double microseconds;
        // The first two data bytes that came with it (0 where none did).
        Byte data1 = 0;
        Byte data2 = 0;
    };

    explicit JackMIDIPeer(const char* name);
    ~JackMIDIPeer();
    JackMIDIPeer(const JackMIDIPeer&) = delete;
    JackMIDIPeer& operator=(const JackMIDIPeer&) = delete;

    // Its client is active; else why() says why not.
    bool ok() const { return m_client != nullptr; }
    const std::string& why() const { return m_why; }
    jack_client_t* client() const { return m_client; }
    // Starts of its client, where a loaded machine ran a thread libjack started for it too late.
    static constexpr int kStartAttempts = 5;
    // "<client>:in" or "<client>:out" (empty without a client).
    std::string portName(const char* shortName) const;
    // The full name of the first MIDI port matching the pattern, once it is there (empty when it never is, or
    // when gone() tells first that it will not come).
    std::string findPort(const std::string& pattern, const std::function<bool()>& gone = nullptr) const;
    // Connects the ports and waits until the connection carries (false when gone() tells first that a port
    // will not be connectable).
    bool connect(const std::string& from, const std::string& to, const std::function<bool()>& gone = nullptr) const;
    // Waits until another client has connected to this one's output and the connection carries.
    bool awaitOutputConnected() const;
    // Waits until this client has run that many more process cycles.
    bool passCycles(std::size_t count) const;
    void startTransport() const { jack_transport_start(m_client); }
    void stopTransport() const { jack_transport_stop(m_client); }
    // Moves the stopped transport to its start and waits until it is there.
    bool rewindTransport() const;

    // A few cycles on: count messages, spacing frames apart.
    void play(Byte status, int count, jack_nframes_t spacing);
    // What reached the input, once at least that much did (or the patience has passed).
    std::vector<Event> heard(std::size_t atLeast = 0) const;
    // Server times (microseconds) of what it played.
    std::vector<double> played() const;
    // The server's clock at a host time near the present, in microseconds.
    double serverTime(MIDITimeStamp hostTime) const;

private:
    static int process(jack_nframes_t frames, void* context);

    jack_client_t* m_client = nullptr;
    std::string m_why;
    jack_port_t* m_in = nullptr;
    jack_port_t* m_out = nullptr;
    JackCycleClock m_cycleClock;
    std::array<Event, 8192> m_events {};
    std::atomic<std::size_t> m_count { 0 };
    std::array<double, 4096> m_played {};
    std::atomic<std::size_t> m_playedCount { 0 };
    Byte m_status = 0;
    jack_nframes_t m_spacing = 1;
    jack_nframes_t m_next = 0;
    std::atomic<int> m_remaining { 0 };
    // Process cycles run so far.
    std::atomic<std::size_t> m_cycles { 0 };
};

// Tests of a suite that share one private JACK server with its dummy driver; each skips where it cannot start.
// The server waits for every client in every cycle, so that no client of a loaded machine loses a cycle,
// and the messages in it.
class JackServerTest : public ::testing::Test {
public:
    // What the suite's server said, in its own words, where a client kept its cycles from ending within its
    // limit (JackTestServer::Broken): a wait on the server stops at once then, saying so. Empty otherwise.
    static std::string Broken() { return s_server ? s_server->Broken() : std::string(); }

protected:
    static void SetUpTestSuite() { StartServer(testsupport::JackTestServer::Cycles::kWaitForEveryClient); }
    static void TearDownTestSuite();
    void SetUp() override;
    // For a suite's own SetUpTestSuite: the server runs its cycles that way.
    static void StartServer(testsupport::JackTestServer::Cycles cycles);
    static testsupport::JackTestServer& Server() { return *s_server; }

private:
    static testsupport::JackTestServer* s_server;
};

// How far (microseconds) each time lies from the nearest of the others.
std::vector<double> Misses(const std::vector<double>& times, const std::vector<double>& others);

} // namespace miditest
