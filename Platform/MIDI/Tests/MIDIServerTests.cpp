// The MIDI services against real MIDI systems: a private JACK server with its
// dummy driver, through our own JACK client and through RtMidi, and the ALSA
// sequencer where the machine has one. A small JACK client of the test's own
// plays and records at exact frames.
#include <gtest/gtest.h>

#include "MIDI/Tests/JackMIDIPeer.h"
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

extern "C" const char* __tsan_default_suppressions()
{
    return "race:libjack.so\nmutex:libjack.so\nsignal:libjack.so\nrace:librtmidi.so\n";
}

namespace {

using namespace std::chrono_literals;
using miditest::JackMIDIPeer;
using miditest::Misses;
using Bytes = std::vector<Byte>;

struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<MIDITimeStamp, Bytes>> heard;
    int notices = 0;

    std::vector<std::pair<MIDITimeStamp, Bytes>> waitFor(
        std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, limit, [&] { return heard.size() >= count; });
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
// time. On a loaded machine a server hands some over a cycle or more late (7 of 20 in one run at a load
// of three times the cores); stamps of the 256-frame period instead of the frame would put about one
// in sixty that close.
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

// A connection made a moment ago carries from a cycle the server picks: on a loaded machine a
// message sent at once can go before it. These send one message until it arrives, and answer how
// many messages have arrived.
std::size_t PlayUntilHeard(JackMIDIPeer& peer, Inbox& inbox, Byte status)
{
    std::size_t count = 0;
    for (int attempt = 0; attempt < 20 && count == 0; ++attempt) {
        peer.play(status, 1, 1);
        count = inbox.waitFor(1, 500ms).size();
    }
    return count;
}

std::size_t EmitUntilHeard(MIDIEndpointRef source, const JackMIDIPeer& peer, Byte status)
{
    std::size_t count = 0;
    for (int attempt = 0; attempt < 20 && count == 0; ++attempt) {
        Emit(source, { 0 }, status);
        count = peer.heard(1).size();
    }
    return count;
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

    MIDIClientRef client = 0;
    Inbox inbox;
};

TEST_F(JackServer, WhatArrivesIsStampedWithTheHostTimeOfItsFrame)
{
    JackMIDIPeer peer("peer");
    ASSERT_TRUE(peer.ok());
    open(std::make_unique<JackMIDIBackend>());
    MIDIPortRef input = 0;
    ASSERT_EQ(MIDIInputPortCreate(client, "Input Port", Collect, &inbox, &input), kMIDINoErr);
    const MIDIEndpointRef peerOut = FindEndpoint(true, "peer", "out");
    ASSERT_NE(peerOut, 0u) << "the peer's output is listed as a source of the device \"peer\"";
    ASSERT_EQ(MIDIPortConnectSource(input, peerOut, nullptr), kMIDINoErr);

    // Clocks 441 frames (10 ms) apart, straddling the server's 256-frame periods: each is stamped with the
    // time of its frame, not of the period it came in.
    peer.play(0xF8, 20, 441);
    const auto heard = inbox.waitFor(20);
    ASSERT_GE(heard.size(), 15u);
    std::vector<double> stamps;
    for (const auto& [stamp, bytes] : heard)
        stamps.push_back(peer.serverTime(stamp));
    // A server under load now and then hands a message over a cycle late (seen: 2 of 16 at a load
    // of twice the cores); a stamp of the period instead of the frame would miss nearly all.
    EXPECT_TRUE(MostAtTheirFrame(Misses(stamps, peer.played()))) << "microseconds from the frame's time";
}

TEST_F(JackServer, TimedSendsAreWrittenAtTheirFrame)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "timing within a frame is measured in the build without sanitizers";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "timing within a frame is measured in the build without sanitizers";
#endif
#endif
    JackMIDIPeer peer("peer");
    ASSERT_TRUE(peer.ok());
    open(std::make_unique<JackMIDIBackend>());
    MIDIEndpointRef source = 0;
    ASSERT_EQ(MIDISourceCreate(client, "Tessaryn Sync Source", &source), kMIDINoErr);
    ASSERT_TRUE(peer.connect(peer.findPort(":Tessaryn Sync Source$"), peer.portName("in")));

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
    for (const JackMIDIPeer::Event& event : heard)
        arrived.push_back(event.microseconds);
    // At the frame of its time (a frame is 23 microseconds); a send the loaded machine handed over late may miss.
    EXPECT_TRUE(MostAtTheirFrame(Misses(arrived, wanted)));
}

// Clocks our source holds for the sound's time (a second ahead), flushed as a transport stops and then left
// without the sound's clock: none of them reaches the listener, not at their time and not all at once.
TEST_F(JackServer, AFlushOfOurSourceDropsWhatWaitsForTheSoundsTime)
{
    JackMIDIPeer peer("peer");
    ASSERT_TRUE(peer.ok());
    open(std::make_unique<JackMIDIBackend>());
    MIDIEndpointRef source = 0;
    ASSERT_EQ(MIDISourceCreate(client, "Tessaryn Sync Source", &source), kMIDINoErr);
    ASSERT_TRUE(peer.connect(peer.findPort(":Tessaryn Sync Source$"), peer.portName("in")));
    ASSERT_EQ(EmitUntilHeard(source, peer, 0xFE), 1u) << "the connection carries";
    const std::size_t before = peer.heard().size();

    static const auto s_start = std::chrono::steady_clock::now();
    const MIDISoundClock sound = [](void*) {
        return MIDISoundPosition { std::chrono::duration<double>(std::chrono::steady_clock::now() - s_start).count() };
    };
    ASSERT_EQ(MIDISetSoundClock(sound, nullptr), kMIDINoErr);
    const double now = sound(nullptr).seconds;
    std::vector<MIDITimeStamp> times;
    for (int i = 0; i < 10; ++i)
        times.push_back(MIDISoundTime(now + 1.0 + 0.02 * i));
    Emit(source, times, 0xF8);
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(MIDIFlushOutput(source), kMIDINoErr);
    ASSERT_EQ(MIDISetSoundClock(nullptr, nullptr), kMIDINoErr);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(peer.heard().size(), before) << "flushed clocks went out";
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
    JackMIDIPeer peer("late peer");
    ASSERT_TRUE(inbox.waitForNotices(before + 1));
    EXPECT_NE(FindEndpoint(true, "late peer", "out"), 0u);

    // Another program reaches our virtual destination.
    ASSERT_TRUE(peer.connect(peer.portName("out"), peer.findPort(":Tessaryn Sync Destination$")));
    ASSERT_GE(PlayUntilHeard(peer, inbox, 0xFA), 1u);
    EXPECT_EQ(inbox.waitFor(1)[0].second, Bytes { 0xFA });
}

TEST_F(JackServer, RtMidiCarriesClockBothWays)
{
    JackMIDIPeer peer("peer");
    ASSERT_TRUE(peer.ok());
    open(std::make_unique<RtMidiBackend>(RtMidiBackend::Api::Jack));
    MIDIEndpointRef source = 0;
    ASSERT_EQ(MIDISourceCreate(client, "Tessaryn Sync Source", &source), kMIDINoErr);
    ASSERT_TRUE(peer.connect(peer.findPort(":Tessaryn Sync Source$"), peer.portName("in")));
    ASSERT_GE(EmitUntilHeard(source, peer, 0xFA), 1u);
    EXPECT_EQ(peer.heard(1)[0].status, 0xFA);

    MIDIPortRef input = 0;
    MIDIInputPortCreate(client, "Input Port", Collect, &inbox, &input);
    const MIDIEndpointRef peerOut = FindEndpoint(true, "peer", "out");
    ASSERT_NE(peerOut, 0u);
    ASSERT_EQ(MIDIPortConnectSource(input, peerOut, nullptr), kMIDINoErr);
    const std::size_t live = PlayUntilHeard(peer, inbox, 0xF8);
    ASSERT_GE(live, 1u) << "a clock from the peer arrived";
    // A clock of an earlier try that is still on its way lands before the count starts.
    const std::size_t before = inbox.waitFor(live + 1, 500ms).size();
    // Clocks pass: RtMidi's timing filter was switched off. A loaded server may drop the cycle of a
    // client that came late, and the clocks in it: the peer plays groups of three until three more
    // have come.
    std::size_t heard = before;
    for (int group = 0; group < 5 && heard < before + 3; ++group) {
        peer.play(0xF8, 3, 441);
        heard = inbox.waitFor(before + 3, 2s).size();
    }
    EXPECT_GE(heard, before + 3);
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
