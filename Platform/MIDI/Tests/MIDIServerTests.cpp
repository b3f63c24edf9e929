// The MIDI services against real MIDI systems: a private JACK server with its
// dummy driver, through our own JACK client and through RtMidi, and the ALSA
// sequencer where the machine has one. A small JACK client of the test's own
// plays and records at exact frames.
#include <gtest/gtest.h>

#include "MIDI/Tests/JackMIDIPeer.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/WaitUntil.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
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
#include "TestSupport/BuildKind.h"

extern "C" const char* __tsan_default_suppressions()
{
    return "race:libjack.so\nmutex:libjack.so\nsignal:libjack.so\nrace:librtmidi.so\n";
}

namespace {

using miditest::JackMIDIPeer;
using miditest::Misses;
using Bytes = std::vector<Byte>;

struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<MIDITimeStamp, Bytes>> heard;
    int notices = 0;

    std::vector<std::pair<MIDITimeStamp, Bytes>> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, testsupport::kPatience, [&] { return heard.size() >= count; });
        return heard;
    }
    bool waitForNotices(int count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, testsupport::kPatience, [&] { return notices >= count; });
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

void Emit(MIDIEndpointRef source, const std::vector<MIDITimeStamp>& times, Byte status)
{
    std::vector<std::uint64_t> storage(MIDIPacketListSizeFor(std::vector<ByteCount>(times.size(), 1)) / 8 + 1);
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    MIDIPacket* packet = MIDIPacketListInit(list);
    for (MIDITimeStamp time : times)
        packet = MIDIPacketListAdd(list, storage.size() * 8, packet, time, 1, &status);
    MIDIReceived(source, list);
}

// Whether at least half the messages came within 100 microseconds (about four frames) of their frame's
// time. The server waits for every client, so none is handed over a cycle late; a client that runs its
// cycle very late on a loaded machine may still place a few by its last sensible cycle. Stamps of the
// 256-frame period instead of the frame would put about one in sixty that close.
::testing::AssertionResult MostAtTheirFrame(const std::vector<double>& misses)
{
    const auto close = std::count_if(misses.begin(), misses.end(), [](double miss) { return miss < 100.0; });
    if (close >= std::ptrdiff_t((misses.size() + 1) / 2))
        return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << close << " of " << misses.size() << " within 100 microseconds:";
    for (double miss : misses)
        out << ' ' << miss;
    return ::testing::AssertionFailure() << out.str();
}

// One message sent over a connection that carries (connected, and two of the peer's cycles passed), once
// it has arrived: the server loses none. These answer how many messages have arrived.
std::size_t PlayAndHear(JackMIDIPeer& peer, Inbox& inbox, Byte status)
{
    const std::size_t before = inbox.waitFor(0).size();
    peer.play(status, 1, 1);
    return inbox.waitFor(before + 1).size();
}

std::size_t EmitAndHear(MIDIEndpointRef source, const JackMIDIPeer& peer, Byte status)
{
    const std::size_t before = peer.heard().size();
    Emit(source, { 0 }, status);
    return peer.heard(before + 1).size();
}

class JackServer : public miditest::JackServerTest {
protected:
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

    // Our JACK client, with an input port that hears the peer's output once the connection carries.
    void listenTo(JackMIDIPeer& peer)
    {
        ASSERT_TRUE(peer.ok());
        open(std::make_unique<JackMIDIBackend>());
        MIDIPortRef input = 0;
        ASSERT_EQ(MIDIInputPortCreate(client, "Input Port", Collect, &inbox, &input), kMIDINoErr);
        const MIDIEndpointRef peerOut = FindEndpoint(true, "peer", "out");
        ASSERT_NE(peerOut, 0u) << "the peer's output is listed as a source of the device \"peer\"";
        ASSERT_EQ(MIDIPortConnectSource(input, peerOut, nullptr), kMIDINoErr);
        ASSERT_TRUE(peer.awaitOutputConnected());
    }

    MIDIClientRef client = 0;
    Inbox inbox;
};

TEST_F(JackServer, WhatArrivesIsStampedWithTheHostTimeOfItsFrame)
{
    JackMIDIPeer peer("peer");
    ASSERT_NO_FATAL_FAILURE(listenTo(peer));

    // Clocks 441 frames (10 ms) apart, straddling the server's 256-frame periods: each is stamped with the
    // time of its frame, not of the period it came in.
    peer.play(0xF8, 20, 441);
    const auto heard = inbox.waitFor(20);
    ASSERT_EQ(heard.size(), 20u);
    std::vector<double> stamps;
    for (const auto& [stamp, bytes] : heard)
        stamps.push_back(peer.serverTime(stamp));
    EXPECT_TRUE(MostAtTheirFrame(Misses(stamps, peer.played()))) << "microseconds from the frame's time";
}

// A source that sends on, by the server's frames, through a while in which the server ran no cycle is not
// silent for that while: the stamps of what it sent either run on from before (the server caught up on the
// cycles it missed), or leap over a while that is told as held.
TEST_F(JackServer, WhatASourceSentThroughAWhileTheServerRanNoCycleHasNoSilenceInIt)
{
    JackMIDIPeer peer("peer");
    ASSERT_NO_FATAL_FAILURE(listenTo(peer));
    ASSERT_EQ(PlayAndHear(peer, inbox, 0xF8), 1u) << "our client runs in the server's cycles";

    // Clocks 10 ms apart for 2 s, held for a second in the middle.
    peer.play(0xF8, 200, 441);
    ASSERT_GE(inbox.waitFor(50).size(), 50u);
    Server().Pause(std::chrono::milliseconds(1000));
    const auto heard = inbox.waitFor(201);
    ASSERT_EQ(heard.size(), 201u);
    double longest = 0;
    for (std::size_t i = 2; i < heard.size(); ++i) {
        const MIDITimeStamp from = heard[i - 1].first, to = heard[i].first;
        const MIDITimeStamp held = MIDIInputHeldBetween(from, to);
        EXPECT_LE(held, to - from);
        longest = std::max(longest, double(to - from - std::min(held, to - from)) / 1e6);
    }
    EXPECT_LT(longest, 100.0) << "milliseconds of silence between two clocks, less what was held";
}

TEST_F(JackServer, TESSARYN_TIMED_TEST(TimedSendsAreWrittenAtTheirFrame))
{
    JackMIDIPeer peer("peer");
    ASSERT_TRUE(peer.ok());
    open(std::make_unique<JackMIDIBackend>());
    MIDIEndpointRef source = 0;
    ASSERT_EQ(MIDISourceCreate(client, "Tessaryn Sync Source", &source), kMIDINoErr);
    ASSERT_TRUE(peer.connect(peer.findPort(":Tessaryn Sync Source$"), peer.portName("in")));

    // Handed over before the first falls due; where the machine was too slow for that, sent again
    // further ahead.
    std::vector<MIDITimeStamp> times;
    std::size_t from = peer.heard().size();
    for (MIDITimeStamp ahead = 50'000'000;; ahead *= 2) {
        const MIDITimeStamp t0 = MIDIGetCurrentHostTime() + ahead;
        times.clear();
        for (int i = 0; i < 20; ++i)
            times.push_back(t0 + MIDITimeStamp(i) * 10'000'000);
        Emit(source, times, 0xF8);
        if (MIDIGetCurrentHostTime() < t0)
            break;
        from = peer.heard(from + 20).size();
    }
    const auto heard = peer.heard(from + 20);
    ASSERT_EQ(heard.size(), from + 20);
    std::vector<double> wanted, arrived;
    for (MIDITimeStamp time : times)
        wanted.push_back(peer.serverTime(time));
    for (std::size_t i = from; i < heard.size(); ++i)
        arrived.push_back(heard[i].microseconds);
    // At the frame of its time (a frame is 23 microseconds).
    EXPECT_TRUE(MostAtTheirFrame(Misses(arrived, wanted)));
}

// Clocks our source holds for the sound's time (a second ahead), flushed as a transport stops: none of them
// reaches the listener, not at their time (the sound's clock is the test's, moved past them after the
// flush) and not all at once when the sound's clock is then taken away. What would have gone out goes in
// our cycles, which run in step with the listener's.
TEST_F(JackServer, AFlushOfOurSourceDropsWhatWaitsForTheSoundsTime)
{
    JackMIDIPeer peer("peer");
    ASSERT_TRUE(peer.ok());
    open(std::make_unique<JackMIDIBackend>());
    MIDIEndpointRef source = 0;
    ASSERT_EQ(MIDISourceCreate(client, "Tessaryn Sync Source", &source), kMIDINoErr);
    ASSERT_TRUE(peer.connect(peer.findPort(":Tessaryn Sync Source$"), peer.portName("in")));
    ASSERT_EQ(EmitAndHear(source, peer, 0xFE), 1u) << "the connection carries";
    const std::size_t before = peer.heard().size();

    static std::atomic<double> s_seconds { 10.0 };
    const MIDISoundClock sound = [](void*) { return MIDISoundPosition { s_seconds.load() }; };
    ASSERT_EQ(MIDISetSoundClock(sound, nullptr), kMIDINoErr);
    std::vector<MIDITimeStamp> times;
    for (int i = 0; i < 10; ++i)
        times.push_back(MIDISoundTime(s_seconds.load() + 1.0 + 0.02 * i));
    Emit(source, times, 0xF8);
    ASSERT_TRUE(peer.passCycles(2));
    ASSERT_EQ(MIDIFlushOutput(source), kMIDINoErr);
    s_seconds.store(s_seconds.load() + 2.0);
    ASSERT_TRUE(peer.passCycles(4));
    EXPECT_EQ(peer.heard().size(), before) << "flushed clocks went out at their time";
    ASSERT_EQ(MIDISetSoundClock(nullptr, nullptr), kMIDINoErr);
    ASSERT_TRUE(peer.passCycles(4));
    EXPECT_EQ(peer.heard().size(), before) << "flushed clocks went out";
}

// A sound of the test's own that plays on with the server's cycles, as the engine's does, saying in each
// cycle of ours which of the server's cycles its latest buffer plays in: in some cycles its client has run
// before ours (this cycle's buffer), in others not yet (the last one's), taken at random, as the server may
// run two clients in either order. It has not started until it is told to go; then it begins with the
// next cycle, so that what was handed over before is there for its first frame however slow the test was.
struct OrderedSound {
    static inline std::atomic<jack_client_t*> s_server { nullptr };
    static inline std::atomic<bool> s_go { false };
    static inline std::atomic<bool> s_started { false };
    static inline std::atomic<jack_nframes_t> s_start { 0 };
    static inline std::atomic<std::uint32_t> s_random { 1 };
    static inline std::atomic<int> s_before { 0 }, s_after { 0 };

    static void Reset(jack_client_t* server)
    {
        s_server = server;
        s_go = false;
        s_started = false;
        s_before = 0;
        s_after = 0;
    }

    static MIDISoundPosition Read(void*)
    {
        jack_client_t* server = s_server.load();
        const jack_nframes_t cycle = jack_last_frame_time(server);
        const jack_nframes_t period = jack_get_buffer_size(server);
        if (!s_go.load())
            return { -1.0 };
        if (!s_started.load()) {
            s_start = cycle + period;
            s_started = true;
        }
        const jack_nframes_t start = s_start.load();
        // A small generator of our own: the process thread draws no lock.
        std::uint32_t random = s_random.load();
        random = random * 1664525u + 1013904223u;
        s_random.store(random);
        const bool ranFirst = (random >> 16) & 1;
        ++(ranFirst ? s_before : s_after);
        const double rate = double(jack_get_sample_rate(server));
        const std::int32_t since = std::int32_t(cycle - start);
        if (since < 0 || (since == 0 && !ranFirst))
            return { 0.0, MIDISoundPosition::Cycle::kNotBefore, start };
        const jack_nframes_t latest = ranFirst ? cycle : cycle - period;
        return { double(latest - start) / rate, MIDISoundPosition::Cycle::kRenderedFor, latest };
    }
};

// Sends stamped with the sound's time leave at the very frame where the sound plays that time, the first
// of them at the sound's first frame, whichever order the server runs the sound's client and ours in.
TEST_F(JackServer, SendsOnTheSoundsClockLeaveAtItsFrameWhicheverClientRunsFirst)
{
    JackMIDIPeer peer("peer");
    ASSERT_TRUE(peer.ok());
    open(std::make_unique<JackMIDIBackend>());
    MIDIEndpointRef source = 0;
    ASSERT_EQ(MIDISourceCreate(client, "Tessaryn Sync Source", &source), kMIDINoErr);
    ASSERT_TRUE(peer.connect(peer.findPort(":Tessaryn Sync Source$"), peer.portName("in")));
    const std::size_t before = peer.heard().size();

    const double rate = double(jack_get_sample_rate(peer.client()));
    OrderedSound::Reset(peer.client());
    ASSERT_EQ(MIDISetSoundClock(&OrderedSound::Read, nullptr), kMIDINoErr);
    // Every 300 frames from the sound's first, each stamped at the middle of its frame.
    constexpr int kMessages = 60;
    std::vector<MIDITimeStamp> times;
    for (int i = 0; i < kMessages; ++i)
        times.push_back(MIDISoundTime((300.0 * i + 0.5) / rate));
    Emit(source, times, 0xF8);
    OrderedSound::s_go = true;
    const std::vector<JackMIDIPeer::Event> heard = peer.heard(before + kMessages);
    ASSERT_EQ(MIDISetSoundClock(nullptr, nullptr), kMIDINoErr);
    ASSERT_EQ(heard.size(), before + kMessages);
    for (int i = 0; i < kMessages; ++i)
        EXPECT_EQ(
            std::int64_t(heard[before + std::size_t(i)].frame) - std::int64_t(OrderedSound::s_start.load()), 300 * i)
            << "message " << i;
    EXPECT_GT(OrderedSound::s_before.load(), 10) << "cycles in which the sound's client ran first";
    EXPECT_GT(OrderedSound::s_after.load(), 10) << "cycles in which it had not run yet";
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
    std::optional<JackMIDIPeer> peer;
    peer.emplace("late peer");
    ASSERT_TRUE(inbox.waitForNotices(before + 1));
    EXPECT_NE(FindEndpoint(true, "late peer", "out"), 0u);

    // Another program reaches our virtual destination.
    ASSERT_TRUE(peer->connect(peer->portName("out"), peer->findPort(":Tessaryn Sync Destination$")));
    ASSERT_EQ(PlayAndHear(*peer, inbox, 0xFA), 1u);
    EXPECT_EQ(inbox.waitFor(1)[0].second, Bytes { 0xFA });

    // A program that goes away is told of too, and is gone from the listing then (the server tells of a
    // port going before it leaves it out of its own lists).
    peer.reset();
    EXPECT_TRUE(testsupport::waitUntil([&] { return FindEndpoint(true, "late peer", "out") == 0; }));
}

// Another program that makes its port some time before it activates its client, then plays a Start in each
// of its cycles.
class LateActivatingProgram {
public:
    LateActivatingProgram()
    {
        m_client = jack_client_open("late starter", JackNoStartServer, nullptr);
        if (m_client)
            m_out = jack_port_register(m_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (m_out)
            jack_set_process_callback(m_client, &LateActivatingProgram::process, this);
    }
    ~LateActivatingProgram()
    {
        if (m_client)
            jack_client_close(m_client);
    }
    bool ok() const { return m_out != nullptr; }
    bool activate() const { return jack_activate(m_client) == 0; }

private:
    static int process(jack_nframes_t frames, void* context)
    {
        void* buffer = jack_port_get_buffer(static_cast<LateActivatingProgram*>(context)->m_out, frames);
        jack_midi_clear_buffer(buffer);
        const jack_midi_data_t start = 0xFA;
        jack_midi_event_write(buffer, 0, &start, 1);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_out = nullptr;
};

TEST_F(JackServer, AProgramsPortListenedToBeforeTheProgramIsActiveIsHeardOnceItIs)
{
    open(std::make_unique<JackMIDIBackend>());
    MIDIPortRef input = 0;
    ASSERT_EQ(MIDIInputPortCreate(client, "Input Port", Collect, &inbox, &input), kMIDINoErr);
    LateActivatingProgram program;
    ASSERT_TRUE(program.ok());
    // A program that starts meanwhile has the server's ports looked at again, the inactive one's among them.
    JackMIDIPeer other("other program");
    ASSERT_TRUE(other.ok());
    MIDIEndpointRef source = 0;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (source = FindEndpoint(true, "late starter", "out")) != 0; }));
    // The server connects no port of a client that is not active yet.
    ASSERT_EQ(MIDIPortConnectSource(input, source, nullptr), kMIDINoErr);
    // Well after the port's notice has been looked into.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(inbox.waitFor(0).empty());
    ASSERT_TRUE(program.activate());
    const auto heard = inbox.waitFor(1);
    ASSERT_FALSE(heard.empty()) << "the program's Start reached us once it was active";
    EXPECT_EQ(heard[0].second, Bytes { 0xFA });
}

// What a backend hands its server, kept for the test.
class KeepingSink : public MIDIBackendSink {
public:
    void backendReceived(const std::string&, const Byte* bytes, std::size_t length, MIDITimeStamp time) override
    {
        std::lock_guard lock(inbox.mutex);
        inbox.heard.emplace_back(time, Bytes(bytes, bytes + length));
        inbox.arrived.notify_all();
    }
    void backendSetupChanged() override { }
    std::optional<MIDITimeStamp> backendNextDueTime() override { return std::nullopt; }
    void backendDeliverDue(MIDITimeStamp) override { }

    Inbox inbox;
};

// A program that could not activate its client ends, and its next start makes its port again under the same
// name: the port may be gone when it is listened to, and come back between two looks at the server's ports,
// which then list the same. It is heard once the next start is active.
TEST_F(JackServer, ASourceListenedToIsConnectedWheneverItsPortIsThereAgain)
{
    KeepingSink sink;
    JackMIDIBackend backend;
    ASSERT_TRUE(backend.start(&sink));
    {
        LateActivatingProgram failed;
        ASSERT_TRUE(failed.ok());
    }
    ASSERT_TRUE(backend.openSource("late starter:out")) << "a source whose port is gone for now is listened to";
    {
        LateActivatingProgram failed;
        ASSERT_TRUE(failed.ok());
    }
    LateActivatingProgram program;
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(program.activate());
    const auto heard = sink.inbox.waitFor(1);
    ASSERT_FALSE(heard.empty()) << "the program's Start reached us once it was active";
    EXPECT_EQ(heard[0].second, Bytes { 0xFA });
    backend.stop();
}

TEST_F(JackServer, RtMidiCarriesClockBothWays)
{
    JackMIDIPeer peer("peer");
    ASSERT_TRUE(peer.ok());
    open(std::make_unique<RtMidiBackend>(RtMidiBackend::Api::Jack));
    MIDIEndpointRef source = 0;
    ASSERT_EQ(MIDISourceCreate(client, "Tessaryn Sync Source", &source), kMIDINoErr);
    ASSERT_TRUE(peer.connect(peer.findPort(":Tessaryn Sync Source$"), peer.portName("in")));
    ASSERT_EQ(EmitAndHear(source, peer, 0xFA), 1u);
    EXPECT_EQ(peer.heard(1)[0].status, 0xFA);

    MIDIPortRef input = 0;
    MIDIInputPortCreate(client, "Input Port", Collect, &inbox, &input);
    const MIDIEndpointRef peerOut = FindEndpoint(true, "peer", "out");
    ASSERT_NE(peerOut, 0u);
    ASSERT_EQ(MIDIPortConnectSource(input, peerOut, nullptr), kMIDINoErr);
    ASSERT_TRUE(peer.awaitOutputConnected());
    ASSERT_EQ(PlayAndHear(peer, inbox, 0xF8), 1u) << "a clock from the peer arrived";
    // Clocks pass: RtMidi's timing filter was switched off.
    peer.play(0xF8, 3, 441);
    EXPECT_EQ(inbox.waitFor(4).size(), 4u);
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
    testsupport::waitUntil([&] {
        reader.getMessage(&message);
        return !message.empty();
    });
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
