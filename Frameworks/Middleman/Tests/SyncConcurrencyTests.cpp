// The sync engine's threads meeting: the sequencer thread ticking, the MIDI
// thread receiving clock and time code from another program and hearing of
// set-up changes, the main thread locating and re-reading the settings, and
// the engine and the MIDI subsystem closed while MIDI still flows. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MIDI/LoopbackMIDIBackend.h"
#include "MIDI/MIDIServices.h"
#include "Middleman/CMIDISubsystem.h"
#include "Middleman/MIDIExports.h"
#include "Middleman/Tests/SyncTestRig.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/ThreadScopes.h"

namespace {

using namespace synctest;

// A transport that is told things from any thread and only counts them.
class CountingHost : public FakeSyncHost {
public:
    std::atomic<int> messages { 0 };
    void startTransport() override { ++messages; }
    void stopTransport() override { ++messages; }
    void setPlayhead(double) override { ++messages; }
    void postMTCMessage(std::uint64_t, double) override { ++messages; }
};

void Send(MIDIPortRef port, MIDIEndpointRef destination, std::initializer_list<Byte> bytes)
{
    std::uint64_t storage[8];
    auto* list = reinterpret_cast<MIDIPacketList*>(storage);
    const std::vector<Byte> message(bytes);
    MIDIPacketListAdd(list, sizeof storage, MIDIPacketListInit(list), 0, message.size(), message.data());
    MIDISend(port, destination, list);
}

TEST(SyncThreads, SendingReceivingAndSettingsMeetWithoutRacesAndCloseWhileMIDIFlows)
{
    auto host = std::make_shared<CountingHost>();
    auto backend = std::make_unique<LoopbackMIDIBackend>(LoopbackMIDIBackend::Clock::Real);
    LoopbackMIDIBackend* machine = backend.get();
    SyncRig rig(std::move(backend));
    rig.host = host;
    rig.setting(LoopClockReceiveEnable, 1);
    rig.setting(LoopMTCReceiveEnable, 1);
    rig.setting(LoopClockIntTransmit, 1);
    rig.setting(LoopMTCIntTransmit, 1);
    host->song = makeSong(64);
    host->song->setIncomingSyncEnabled(true);
    host->at(4);
    CSync& sync = rig.start();

    // Another program sending clock, time code and transport messages to our sync destination.
    MIDIClientRef other = 0;
    MIDIPortRef out = 0;
    ASSERT_EQ(MIDIClientCreate("other", nullptr, nullptr, &other), kMIDINoErr);
    MIDIOutputPortCreate(other, "out", &out);
    const MIDIEndpointRef destination = CMIDISubsystem::existingInstance()->syncDestination();
    std::atomic<bool> running { true };
    std::thread outside([&] {
        for (int i = 0; running; ++i) {
            Send(out, destination, { 0xF8 });
            Send(out, destination, { 0xF1, Byte((i % 8) << 4 | (i % 8 == 7 ? 0x02 : 0x01)) });
            if (i % 50 == 0)
                Send(out, destination, { Byte(i % 100 == 0 ? 0xFA : 0xFC) });
            std::this_thread::yield();
        }
    });
    // Sending, locating and the settings run on the sequencer thread; the song's switch on the main thread.
    std::thread sequencer([&] {
        testsupport::SequencerThreadScope sequencerThread;
        for (int tick = 0; tick < 200; ++tick) {
            sync.sendSyncTill(4 + tick * 0.01);
            sync.calculateTempo();
            if (tick % 40 == 0)
                sync.sendStart();
            if (tick % 40 == 20)
                sync.sendStop();
            if (tick % 10 == 0)
                sync.quarterFrameSequenceComplete(MIDIGetCurrentHostTime(), 2.0);
            if (tick % 2 == 0)
                sync.sendLocate(tick / 2 % 7, false);
            if (tick % 20 == 0)
                sync.syncChanged();
        }
    });
    // Meanwhile the machine's MIDI set-up changes, and the followed source may be let go.
    for (int i = 0; i < 100; ++i) {
        sync.setEnabled(i % 20 != 19);
        if (i % 10 == 0)
            machine->notifySetupChanged();
        EXPECT_GE(sync.getTempo(), 20.0);
        EXPECT_LE(sync.getTempo(), 300.0);
    }
    sequencer.join();
    EXPECT_GT(host->messages.load(), 0) << "the clock from outside reached the engine";

    // Closing the engine, then the subsystem, while the other program still sends.
    CSync::freeInstance();
    CloseMidi();
    running = false;
    outside.join();
    MIDIClientDispose(other);
}

} // namespace
