// The MIDI subsystem, the sync engine and the control surface wired into the
// transport: the MiddleMan's sequencer thread sends start, clock and stop and
// the locate's song position, a clock from outside starts the song's document,
// and the surface's fader reaches the engine through the sequencer thread.
#include <gtest/gtest.h>

#include "Foundation/MainThread.h"
#include "MIDI/MIDIServices.h"
#include "Middleman/CMIDISubsystem.h"
#include "Middleman/ControlSurface.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/Tests/MiddlemanRig.h"
#include "Middleman/Tests/SyncTestRig.h"
#include "Middleman/TransportHostDocument.h"
#include "Plinthe/Support/LoopPreferences.h"

namespace {

using namespace synctest;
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

} // namespace
