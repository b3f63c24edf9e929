// The MIDI services against real MIDI systems: a private JACK server with its
// dummy driver, through our own JACK client and through RtMidi, and the ALSA
// sequencer where the machine has one. A small JACK client of the test's own
// plays and records at exact frames.
#include <gtest/gtest.h>

#include "TestSupport/JackTestServer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include "MIDI/JackMIDIBackend.h"
#include "MIDI/MIDIServer.h"
#include "MIDI/MIDIServices.h"
#include "MIDI/RtMidiBackend.h"

extern "C" const char* __tsan_default_suppressions()
{
    return "race:libjack.so\nmutex:libjack.so\nsignal:libjack.so\nrace:librtmidi.so\n";
}

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<Byte>;

// A JACK client that plays one message every so many frames and records what reaches its input, each
// with the server's time of its frame (the dummy driver's frames do not keep exact time, so frames alone
// would not time anything).
class JackPeer {
public:
    struct Event {
        jack_nframes_t frame;
        Byte status;
        double microseconds;
    };

    explicit JackPeer(const char* name)
    {
        m_client = jack_client_open(name, JackNoStartServer, nullptr);
        if (!m_client)
            return;
        m_in = jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        m_out = jack_port_register(m_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(m_client, &JackPeer::process, this);
        jack_activate(m_client);
    }
    ~JackPeer()
    {
        if (m_client)
            jack_client_close(m_client);
    }
    bool ok() const { return m_client != nullptr; }
    std::string portName(const char* shortName) const
    {
        return std::string(jack_get_client_name(m_client)) + ":" + shortName;
    }
    jack_client_t* client() const { return m_client; }

    // From the next cycle on: count messages, spacing frames apart.
    void play(Byte status, int count, jack_nframes_t spacing)
    {
        m_status = status;
        m_spacing = spacing;
        m_next = 0;
        m_remaining.store(count);
    }
    std::vector<Event> heard(std::size_t atLeast)
    {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (m_count.load() < atLeast && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return std::vector<Event>(m_events.begin(), m_events.begin() + std::min(m_count.load(), m_events.size()));
    }
    // Server times (microseconds) of what it played.
    std::vector<double> played() const
    {
        return std::vector<double>(
            m_played.begin(), m_played.begin() + std::min(m_playedCount.load(), m_played.size()));
    }
    // The server's clock at a host time near the present, in microseconds.
    double serverTime(MIDITimeStamp hostTime) const
    {
        const MIDITimeStamp before = MIDIGetCurrentHostTime();
        const jack_time_t server = jack_get_time();
        const MIDITimeStamp after = MIDIGetCurrentHostTime();
        return double(server) + (double(hostTime) - (double(before) + double(after)) / 2) / 1e3;
    }

private:
    static int process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<JackPeer*>(context);
        jack_nframes_t base = 0;
        jack_time_t usecs = 0, nextUsecs = 0;
        float period = 0;
        if (jack_get_cycle_times(self->m_client, &base, &usecs, &nextUsecs, &period) != 0)
            return 0;
        auto timeOf
            = [&](jack_nframes_t offset) { return double(usecs) + offset * double(nextUsecs - usecs) / frames; };
        void* in = jack_port_get_buffer(self->m_in, frames);
        for (std::uint32_t i = 0, n = jack_midi_get_event_count(in); i < n; ++i) {
            jack_midi_event_t event;
            const std::size_t index = self->m_count.load();
            if (jack_midi_event_get(&event, in, i) == 0 && index < self->m_events.size()) {
                self->m_events[index] = { base + event.time, event.buffer[0], timeOf(event.time) };
                self->m_count.store(index + 1);
            }
        }
        void* out = jack_port_get_buffer(self->m_out, frames);
        jack_midi_clear_buffer(out);
        if (self->m_remaining.load() > 0 && self->m_next == 0)
            self->m_next = base + 4 * frames; // a few cycles on, once new connections hold
        while (self->m_remaining.load() > 0 && self->m_next < base + frames) {
            jack_midi_event_write(out, self->m_next - base, &self->m_status, 1);
            const std::size_t index = self->m_playedCount.load();
            if (index < self->m_played.size()) {
                self->m_played[index] = timeOf(self->m_next - base);
                self->m_playedCount.store(index + 1);
            }
            self->m_next += self->m_spacing;
            self->m_remaining.fetch_sub(1);
        }
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_in = nullptr;
    jack_port_t* m_out = nullptr;
    std::array<Event, 4096> m_events {};
    std::atomic<std::size_t> m_count { 0 };
    std::array<double, 4096> m_played {};
    std::atomic<std::size_t> m_playedCount { 0 };
    Byte m_status = 0;
    jack_nframes_t m_spacing = 1;
    jack_nframes_t m_next = 0;
    std::atomic<int> m_remaining { 0 };
};

struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<MIDITimeStamp, Bytes>> heard;
    int notices = 0;

    std::vector<std::pair<MIDITimeStamp, Bytes>> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, 3s, [&] { return heard.size() >= count; });
        return heard;
    }
    bool waitForNotices(int count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 10s, [&] { return notices >= count; });
    }
};

void Collect(const MIDIPacketList* list, void* refCon, void*)
{
    auto* inbox = static_cast<Inbox*>(refCon);
    std::lock_guard lock(inbox->mutex);
    const MIDIPacket* packet = list->packet;
    for (std::uint32_t i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet))
        inbox->heard.emplace_back(packet->timeStamp, Bytes(packet->data, packet->data + packet->length));
    inbox->arrived.notify_all();
}

void Notice(const MIDINotification*, void* refCon)
{
    auto* inbox = static_cast<Inbox*>(refCon);
    std::lock_guard lock(inbox->mutex);
    ++inbox->notices;
    inbox->arrived.notify_all();
}

MIDIEndpointRef FindEndpoint(bool source, const std::string& device, const std::string& name)
{
    const ItemCount count = source ? MIDIGetNumberOfSources() : MIDIGetNumberOfDestinations();
    for (ItemCount i = 0; i < count; ++i) {
        const MIDIEndpointRef endpoint = source ? MIDIGetSource(i) : MIDIGetDestination(i);
        std::string endpointName, deviceName;
        MIDIEntityRef entity = 0;
        MIDIDeviceRef owner = 0;
        MIDIObjectGetStringProperty(endpoint, kMIDIPropertyName, &endpointName);
        if (MIDIEndpointGetEntity(endpoint, &entity) == kMIDINoErr && MIDIEntityGetDevice(entity, &owner) == kMIDINoErr)
            MIDIObjectGetStringProperty(owner, kMIDIPropertyName, &deviceName);
        if (endpointName == name && deviceName == device)
            return endpoint;
    }
    return 0;
}

// Connects two ports, waiting for a client that has only just started to be active, and for the
// connection to hold in the server's graph.
bool Connect(jack_client_t* client, const std::string& from, const std::string& to)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int status = jack_connect(client, from.c_str(), to.c_str());
        if (status == 0 || status == EEXIST) {
            std::this_thread::sleep_for(100ms);
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// How far (microseconds) each time lies from the nearest of the others.
std::vector<double> Misses(const std::vector<double>& times, const std::vector<double>& others)
{
    std::vector<double> misses;
    for (double time : times) {
        double nearest = 1e12;
        for (double other : others)
            nearest = std::min(nearest, std::abs(other - time));
        misses.push_back(nearest);
    }
    return misses;
}

void Emit(MIDIEndpointRef source, const std::vector<MIDITimeStamp>& times, Byte status)
{
    std::vector<std::uint64_t> storage(MIDIPacketListSizeFor(std::vector<ByteCount>(times.size(), 1)) / 8 + 1);
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    MIDIPacket* packet = MIDIPacketListInit(list);
    for (MIDITimeStamp time : times)
        packet = MIDIPacketListAdd(list, storage.size() * 8, packet, time, 1, &status);
    MIDIReceived(source, list);
}

class JackServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new testsupport::JackTestServer("tessaryn-midi-" + std::to_string(getpid()));
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server->WaitUntilReady())
            GTEST_SKIP() << "the JACK server (jackd with its dummy driver) could not start here";
    }
    void TearDown() override
    {
        if (client)
            MIDIClientDispose(client);
        MIDIServer::Shared().SetBackend(nullptr);
    }
    void open(std::unique_ptr<MIDIBackend> backend)
    {
        ASSERT_TRUE(MIDIServer::Shared().SetBackend(std::move(backend)));
        ASSERT_EQ(MIDIClientCreate("Tessaryn MIDI Client", Notice, &inbox, &client), kMIDINoErr);
        ASSERT_NE(MIDIServer::Shared().RunningBackend()->name(), "loopback") << "the backend reached the server";
    }

    static testsupport::JackTestServer* server;
    MIDIClientRef client = 0;
    Inbox inbox;
};

testsupport::JackTestServer* JackServer::server = nullptr;

TEST_F(JackServer, WhatArrivesIsStampedWithTheHostTimeOfItsFrame)
{
    JackPeer peer("peer");
    ASSERT_TRUE(peer.ok());
    open(std::make_unique<JackMIDIBackend>());
    MIDIPortRef input = 0;
    ASSERT_EQ(MIDIInputPortCreate(client, "Input Port", Collect, &inbox, &input), kMIDINoErr);
    const MIDIEndpointRef peerOut = FindEndpoint(true, "peer", "out");
    ASSERT_NE(peerOut, 0u) << "the peer's output is listed as a source of the device \"peer\"";
    ASSERT_EQ(MIDIPortConnectSource(input, peerOut, nullptr), kMIDINoErr);

    // Clocks 441 frames (10 ms) apart, straddling the server's 256-frame periods: each is stamped with the
    // time of its frame, not of the period it came in (a cycle the loaded server skips may lose one).
    peer.play(0xF8, 20, 441);
    const auto heard = inbox.waitFor(20);
    ASSERT_GE(heard.size(), 15u);
    std::vector<double> stamps;
    for (const auto& [stamp, bytes] : heard)
        stamps.push_back(peer.serverTime(stamp));
    for (double miss : Misses(stamps, peer.played()))
        EXPECT_LT(miss, 100.0) << "microseconds from the frame's time";
}

TEST_F(JackServer, TimedSendsAreWrittenAtTheirFrame)
{
    JackPeer peer("peer");
    ASSERT_TRUE(peer.ok());
    open(std::make_unique<JackMIDIBackend>());
    MIDIEndpointRef source = 0;
    ASSERT_EQ(MIDISourceCreate(client, "Tessaryn Sync Source", &source), kMIDINoErr);
    const char** ours = jack_get_ports(peer.client(), ":Tessaryn Sync Source$", JACK_DEFAULT_MIDI_TYPE, 0);
    ASSERT_TRUE(ours && ours[0]);
    ASSERT_TRUE(Connect(peer.client(), ours[0], peer.portName("in")));
    jack_free(ours);

    const MIDITimeStamp t0 = MIDIGetCurrentHostTime() + 50'000'000;
    std::vector<MIDITimeStamp> times;
    for (int i = 0; i < 20; ++i)
        times.push_back(t0 + MIDITimeStamp(i) * 10'000'000);
    Emit(source, times, 0xF8);
    const auto heard = peer.heard(20);
    ASSERT_GE(heard.size(), 15u);
    std::vector<double> wanted, arrived;
    for (MIDITimeStamp time : times)
        wanted.push_back(peer.serverTime(time));
    for (const JackPeer::Event& event : heard)
        arrived.push_back(event.microseconds);
    // At the frame of its time (a frame is 23 microseconds); a send the loaded machine handed over late may miss.
    const auto misses = Misses(arrived, wanted);
    EXPECT_GE(std::count_if(misses.begin(), misses.end(), [](double miss) { return miss < 100.0; }),
        std::ptrdiff_t(misses.size() * 9 / 10));
}

TEST_F(JackServer, OurOwnPortsAreNotListedAndANewPortIsANotice)
{
    open(std::make_unique<JackMIDIBackend>());
    MIDIEndpointRef source = 0, destination = 0;
    MIDISourceCreate(client, "Tessaryn Sync Source", &source);
    MIDIDestinationCreate(client, "Tessaryn Sync Destination", Collect, &inbox, &destination);
    for (ItemCount i = 0; i < MIDIGetNumberOfSources(); ++i) {
        MIDIEntityRef entity = 0;
        EXPECT_TRUE(MIDIGetSource(i) == source || MIDIEndpointGetEntity(MIDIGetSource(i), &entity) == kMIDINoErr)
            << "our JACK ports show only as our virtual endpoints";
    }
    EXPECT_EQ(FindEndpoint(false, "Tessaryn MIDI Client", "Tessaryn Sync Destination"), 0u);

    const int before = [&] {
        std::lock_guard lock(inbox.mutex);
        return inbox.notices;
    }();
    JackPeer peer("late peer");
    ASSERT_TRUE(inbox.waitForNotices(before + 1));
    EXPECT_NE(FindEndpoint(true, "late peer", "out"), 0u);

    // Another program reaches our virtual destination.
    const char** ours = jack_get_ports(peer.client(), ":Tessaryn Sync Destination$", JACK_DEFAULT_MIDI_TYPE, 0);
    ASSERT_TRUE(ours && ours[0]);
    ASSERT_TRUE(Connect(peer.client(), peer.portName("out"), ours[0]));
    jack_free(ours);
    peer.play(0xFA, 1, 1);
    const auto heard = inbox.waitFor(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].second, Bytes { 0xFA });
}

TEST_F(JackServer, RtMidiCarriesClockBothWays)
{
    JackPeer peer("peer");
    ASSERT_TRUE(peer.ok());
    open(std::make_unique<RtMidiBackend>(RtMidiBackend::Api::Jack));
    MIDIEndpointRef source = 0;
    ASSERT_EQ(MIDISourceCreate(client, "Tessaryn Sync Source", &source), kMIDINoErr);
    const char** ours = jack_get_ports(peer.client(), ":Tessaryn Sync Source$", JACK_DEFAULT_MIDI_TYPE, 0);
    ASSERT_TRUE(ours && ours[0]);
    ASSERT_TRUE(Connect(peer.client(), ours[0], peer.portName("in")));
    jack_free(ours);
    Emit(source, { 0 }, 0xFA);
    ASSERT_EQ(peer.heard(1).size(), 1u);
    EXPECT_EQ(peer.heard(1)[0].status, 0xFA);

    MIDIPortRef input = 0;
    MIDIInputPortCreate(client, "Input Port", Collect, &inbox, &input);
    const MIDIEndpointRef peerOut = FindEndpoint(true, "peer", "out");
    ASSERT_NE(peerOut, 0u);
    ASSERT_EQ(MIDIPortConnectSource(input, peerOut, nullptr), kMIDINoErr);
    peer.play(0xF8, 3, 441); // clock passes: RtMidi's timing filter was switched off
    ASSERT_EQ(inbox.waitFor(3).size(), 3u);
}

TEST(AlsaSequencer, ClockAndTimeCodeCrossTheSequencerBothWays)
{
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq is absent)";
    ASSERT_TRUE(MIDIServer::Shared().SetBackend(std::make_unique<RtMidiBackend>(RtMidiBackend::Api::Alsa)));
    Inbox inbox;
    MIDIClientRef client = 0;
    ASSERT_EQ(MIDIClientCreate("Tessaryn MIDI Client", Notice, &inbox, &client), kMIDINoErr);
    ASSERT_EQ(MIDIServer::Shared().RunningBackend()->name(), "alsa");
    MIDIEndpointRef source = 0, destination = 0;
    ASSERT_EQ(MIDISourceCreate(client, "Tessaryn Sync Source", &source), kMIDINoErr);
    ASSERT_EQ(MIDIDestinationCreate(client, "Tessaryn Sync Destination", Collect, &inbox, &destination), kMIDINoErr);

    RtMidiIn reader(RtMidi::LINUX_ALSA, "peer");
    reader.ignoreTypes(false, false, true);
    for (unsigned i = 0; i < reader.getPortCount(); ++i)
        if (reader.getPortName(i).find("Tessaryn Sync Source") != std::string::npos)
            reader.openPort(i);
    ASSERT_TRUE(reader.isPortOpen());
    Emit(source, { 0 }, 0xF8);
    std::vector<unsigned char> message;
    for (int i = 0; i < 1000 && message.empty(); ++i) {
        reader.getMessage(&message);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(message, (std::vector<unsigned char> { 0xF8 }));

    RtMidiOut writer(RtMidi::LINUX_ALSA, "peer");
    for (unsigned i = 0; i < writer.getPortCount(); ++i)
        if (writer.getPortName(i).find("Tessaryn Sync Destination") != std::string::npos)
            writer.openPort(i);
    ASSERT_TRUE(writer.isPortOpen());
    const std::vector<unsigned char> quarterFrame { 0xF1, 0x25 };
    writer.sendMessage(&quarterFrame);
    const auto heard = inbox.waitFor(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].second, (Bytes { 0xF1, 0x25 }));
    MIDIClientDispose(client);
    MIDIServer::Shared().SetBackend(nullptr);
}

} // namespace
