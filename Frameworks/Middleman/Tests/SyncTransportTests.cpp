// The MIDI subsystem, the sync engine and the control surface wired into the
// transport: the MiddleMan's sequencer thread sends start, clock and stop and
// the locate's song position, a clock from outside starts the song's document
// and is followed through its relocations until it stops or is lost, and the
// surface's fader reaches the engine through the sequencer thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "Foundation/MainThread.h"
#include "MIDI/MIDIServices.h"
#include "Middleman/CMIDISubsystem.h"
#include "Middleman/ConfigurationSyncHost.h"
#include "Middleman/ControlSurface.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/Tests/FollowingDocument.h"
#include "Middleman/Tests/MiddlemanRig.h"
#include "Middleman/Tests/SyncTestRig.h"
#include "Middleman/TransportHostDocument.h"
#include "Plinthe/Support/LoopPreferences.h"

namespace {

using namespace synctest;
using middlemantest::FollowingDocument;
using middlemantest::MiddlemanRig;
using middlemantest::TestSong;

struct HostDocument : foundation::Object, TransportHostDocument {
    std::vector<std::string> heard;
    void startTransport(foundation::Object*) override { heard.push_back("start"); }
    void stopTransport(foundation::Object*) override { heard.push_back("stop"); }
    void setPlayheadWithObject(double beats) override { heard.push_back("playhead " + std::to_string(int(beats))); }
};

std::vector<Bytes> BytesOf(const std::vector<Sent>& sent)
{
    std::vector<Bytes> bytes;
    for (const Sent& message : sent)
        bytes.push_back(message.bytes);
    return bytes;
}

// MIDI over the loopback with its manual clock, then the transport over the recording engine.
class SyncTransport : public ::testing::Test {
protected:
    SyncTransport()
    {
        midi.setting(LoopClockReceiveEnable, 1);
        song.addSection(0, "Beat", 0, 16);
        song.model->setIncomingSyncEnabled(true);
        transport.bind(song);
    }
    void onSequencerThread() { transport.middleMan->thread()->runLoop()->postAndWait({}); }

    SyncRig midi;
    MiddlemanRig transport;
    TestSong song { 2 };
};

TEST_F(SyncTransport, TheTransportSendsStartClockAndStopAndTheLocatesSongPosition)
{
    transport.configuration->setPlayheadLocation(8);
    onSequencerThread();
    EXPECT_EQ(BytesOf(midi.clockSent()), (std::vector<Bytes> { { 0xF2, 0x20, 0x00 } }));

    transport.configuration->setPlayheadLocation(0);
    midi.loopback->advanceBy(100 * kMillisecond);
    transport.startTransportAt(0);
    transport.tick(0.0);
    midi.loopback->advanceBy(300 * kMillisecond); // the clocks of the next half beat leave
    transport.configuration->stopTransport();
    onSequencerThread();
    std::vector<Bytes> expected { { 0xF2, 0x00, 0x00 }, { 0xFA } };
    expected.insert(expected.end(), 12, Bytes { 0xF8 });
    expected.push_back({ 0xFC });
    EXPECT_EQ(BytesOf(midi.clockSent()), expected);
}

TEST_F(SyncTransport, AClockFromOutsideStartsTheSongsDocument)
{
    Ref<HostDocument> document(new HostDocument);
    song.model->setDocument(document.get());
    midi.play(midi.sourceA, { 0xFA });
    midi.play(midi.sourceA, { 0xF8 }, 20 * kMillisecond);
    EXPECT_TRUE(transport.configuration->syncedToMIDIClock());
    foundation::MainThread::pumped().pump();
    EXPECT_EQ(document->heard, (std::vector<std::string> { "playhead 0", "start" }));
    song.model->setDocument(nullptr);
}

TEST_F(SyncTransport, StopsOnTheSyncDestinationStopOnlyATransportTheyDriveAndOnlyOnce)
{
    Ref<HostDocument> document(new HostDocument);
    song.model->setDocument(document.get());
    // Another program sends to our sync destination (a second client of the process here).
    MIDIClientRef client = 0;
    MIDIPortRef out = 0;
    MIDIClientCreate("outside", nullptr, nullptr, &client);
    MIDIOutputPortCreate(client, "out", &out);
    const MIDIEndpointRef destination = CMIDISubsystem::getInstance(true)->syncDestination();
    auto send = [&](Byte status, int times) {
        for (int i = 0; i < times; ++i) {
            std::uint64_t storage[8];
            auto* list = reinterpret_cast<MIDIPacketList*>(storage);
            MIDIPacketListAdd(list, sizeof storage, MIDIPacketListInit(list), 0, 1, &status);
            MIDISend(out, destination, list);
        }
        midi.loopback->advanceBy(20 * kMillisecond);
        foundation::MainThread::pumped().pump();
    };

    // Following nothing, the transport takes no Stop: not the first, not a hundred.
    send(0xFC, 100);
    EXPECT_TRUE(document->heard.empty());

    // Started and clocked from the destination, the transport follows it: its Stops stop it once.
    send(0xFA, 1);
    send(0xF8, 1);
    send(0xFC, 100);
    EXPECT_EQ(document->heard, (std::vector<std::string> { "playhead 0", "start", "stop", "playhead 0" }));
    MIDIClientDispose(client);
    song.model->setDocument(nullptr);
}

TEST_F(SyncTransport, TheSurfacesFaderReachesTheEngineThroughTheSequencerThread)
{
    auto* surface = dynamic_cast<ControlSurface*>(transport.middleMan->thread()->controlSurface());
    ASSERT_NE(surface, nullptr);
    transport.middleMan->setModelForControlSurface(song.model.get());
    transport.take();
    ASSERT_TRUE(surface->recieveParameter(0, 0xE1, 0, 0));
    onSequencerThread();
    const auto calls = transport.take();
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls.back().find("-96"), std::string::npos) << calls.back();
}

// The song's document acts as the host program's; the main thread runs when the test says.
class FollowingTransport : public SyncTransport {
protected:
    FollowingTransport() { song.model->setDocument(document.get()); }
    ~FollowingTransport() override
    {
        document->detach();
        song.model->setDocument(nullptr);
    }

    // What the sync engine told the document, carried out, and what that asked of the sequencer thread.
    void settle()
    {
        foundation::MainThread::pumped().pump();
        onSequencerThread();
    }
    void startFollowing(MIDIUniqueID source)
    {
        midi.play(source, { 0xFA });
        midi.play(source, { 0xF8 }, 20 * kMillisecond);
        settle();
        ASSERT_TRUE(following());
    }
    bool following() const
    {
        return transport.engine().playingTimeline() && transport.configuration->syncedToMIDIClock();
    }
    double playhead() const { return transport.engine().playhead.load(); }

    Ref<FollowingDocument> document { new FollowingDocument(transport.configuration.get()) };
};

TEST_F(FollowingTransport, RelocationsOfTheFollowedProgramAreFollowedHoweverTheMainThreadRuns)
{
    enum class Arrival { kOnePacket, kMillisecondApart, kMainThreadBetween };
    for (const Arrival arrival : { Arrival::kOnePacket, Arrival::kMillisecondApart, Arrival::kMainThreadBetween }) {
        SCOPED_TRACE(int(arrival));
        startFollowing(midi.sourceA);
        const auto send = [&](Bytes bytes) {
            midi.play(midi.sourceA, std::move(bytes), kMillisecond);
            if (arrival == Arrival::kMainThreadBetween)
                settle();
        };
        // Stop, song position 4 and Continue, as the program's loop jumps back, then its next clock.
        if (arrival == Arrival::kOnePacket) {
            midi.play(midi.sourceA, { 0xFC, 0xF2, 0x10, 0x00, 0xFB });
        } else {
            send({ 0xFC });
            send({ 0xF2, 0x10, 0x00 });
            send({ 0xFB });
        }
        send({ 0xF8 });
        settle();
        EXPECT_TRUE(following());
        EXPECT_EQ(playhead(), 4.0);

        // A song position alone while its clock runs, then one inside junk bytes, then a stray Start.
        send({ 0xF2, 0x20, 0x00 });
        send({ 0xF8 });
        settle();
        EXPECT_TRUE(following());
        EXPECT_EQ(playhead(), 8.0);
        send({ 0x12, 0x99, 0xF2, 0x30, 0x00, 0x45, 0x07, 0xF8 });
        settle();
        EXPECT_TRUE(following());
        EXPECT_EQ(playhead(), 12.0);
        send({ 0x3C, 0xFA, 0x01 });
        send({ 0xF8 });
        settle();
        EXPECT_TRUE(following());
        EXPECT_EQ(playhead(), 0.0);

        // Its Stop still stops the song.
        send({ 0xFC });
        settle();
        EXPECT_FALSE(transport.engine().playingTimeline());
        EXPECT_FALSE(transport.configuration->syncedToMIDIClock());
    }
    EXPECT_EQ(document->lost, 0);
}

TEST_F(FollowingTransport, AProgramWhosePortGoesAwayIsLetGoOnceAndTheNextStartIsFollowed)
{
    startFollowing(midi.sourceA);
    for (int i = 0; i < 12; ++i)
        midi.play(midi.sourceA, { 0xF8 }, 20 * kMillisecond);
    midi.loopback->removeEndpoint(midi.sourceA);
    midi.loopback->notifySetupChanged();
    midi.loopback->pump();
    settle();
    EXPECT_FALSE(transport.engine().playingTimeline());
    EXPECT_FALSE(transport.configuration->syncedToMIDIClock());
    EXPECT_EQ(playhead(), 0.5) << "stopped where the clock was";
    EXPECT_EQ(document->lost, 1);

    // Another program's Start, and later the first program back with a port of its own.
    startFollowing(midi.sourceB);
    midi.play(midi.sourceB, { 0xFC });
    settle();
    const MIDIUniqueID returned = midi.loopback->addSource("A", "Interface", 777);
    midi.loopback->notifySetupChanged();
    midi.loopback->pump();
    midi.play(returned, { 0xFB });
    midi.play(returned, { 0xF8 }, 20 * kMillisecond);
    settle();
    EXPECT_TRUE(following());
    EXPECT_EQ(document->lost, 1);
}

TEST_F(FollowingTransport, AClockThatFallsSilentIsLetGoAtTheSequencersTick)
{
    startFollowing(midi.sourceA);
    // 120 BPM: three beats are 1.5 s.
    midi.loopback->advanceBy(1400 * kMillisecond);
    transport.tick(0.5);
    settle();
    EXPECT_TRUE(following());
    midi.loopback->advanceBy(200 * kMillisecond);
    transport.tick(0.5);
    transport.tick(0.5);
    settle();
    EXPECT_FALSE(transport.engine().playingTimeline());
    EXPECT_FALSE(transport.configuration->syncedToMIDIClock());
    EXPECT_EQ(document->lost, 1);
    EXPECT_EQ(std::count(document->heard.begin(), document->heard.end(), "stop"), 1);
}

TEST_F(FollowingTransport, WhatTheSyncEngineTellsFromAnotherThreadReachesTheDocumentInItsOrder)
{
    // Told from another thread (as the MIDI thread tells it) while the main thread takes it.
    ConfigurationSyncHost host(transport.middleMan.get(), transport.configuration.get());
    std::atomic<bool> told { false };
    std::thread midiThread([&] {
        for (int place = 1; place <= 100; ++place) {
            host.stopTransport();
            host.setPlayhead(place);
            host.startTransport();
        }
        host.stopTransport();
        host.setPlayhead(200);
        host.clockLost();
        told = true;
    });
    while (!told)
        foundation::MainThread::pumped().runUntil([&] { return told.load(); }, std::chrono::milliseconds(1));
    midiThread.join();
    settle();
    EXPECT_FALSE(transport.engine().playingTimeline());
    EXPECT_EQ(playhead(), 200.0);
    EXPECT_EQ(document->lost, 1);
    // Each start comes after a stop and a place, and the places only go forward.
    double last = 0;
    for (std::size_t i = 0; i < document->heard.size(); ++i) {
        if (document->heard[i] == "start") {
            ASSERT_GE(i, 2u);
            EXPECT_EQ(document->heard[i - 2], "stop");
        } else if (document->heard[i] != "stop") {
            const double place = std::stod(document->heard[i].substr(9));
            EXPECT_GT(place, last);
            last = place;
        }
    }
}

} // namespace
