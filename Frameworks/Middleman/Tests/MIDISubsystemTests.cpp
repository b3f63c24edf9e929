// The MIDI subsystem over the loopback backend: its two forms, source
// connections, the private destination's echo through the sync source, set-up
// changes, the destination listing and its table, the router's message
// lengths and the exported functions.
#include <gtest/gtest.h>

#include "MIDI/MIDIServices.h"
#include "Middleman/CMIDIRouter.h"
#include "Middleman/CMIDISubsystem.h"
#include "Middleman/MIDIExports.h"
#include "Middleman/Tests/SyncTestRig.h"

namespace {

using namespace synctest;

struct Heard {
    Bytes bytes;
    void* source;
};
// Global because Listen is a plain function and cannot carry a test's own state; SetUp empties it.
std::vector<Heard> g_heard;

// Records one entry per packet and copies the bytes, so the entries stay valid after the list has
// gone.
void Listen(const MIDIPacketList* packets, void* source)
{
    const MIDIPacket* packet = packets->packet;
    // Packets vary in length, so the next one is found with MIDIPacketNext and not by indexing the
    // array.
    for (std::uint32_t i = 0; i < packets->numPackets; ++i, packet = MIDIPacketNext(packet))
        g_heard.push_back({ Bytes(packet->data, packet->data + packet->length), source });
}

// Turns a lasting unique ID into the endpoint reference that the MIDI calls take. The type has to
// be received but is not used.
MIDIEndpointRef Endpoint(MIDIUniqueID uniqueID)
{
    MIDIObjectRef object = 0;
    MIDIObjectType type;
    MIDIObjectFindByUniqueID(uniqueID, &object, &type);
    return object;
}

// Another program of the machine, here a second client of the process.
struct OtherProgram {
    MIDIClientRef client = 0;
    MIDIPortRef out = 0;
    OtherProgram()
    {
        MIDIClientCreate("other", nullptr, nullptr, &client);
        MIDIOutputPortCreate(client, "out", &out);
    }
    ~OtherProgram() { MIDIClientDispose(client); }
    void send(MIDIEndpointRef destination, std::vector<std::pair<std::uint64_t, Bytes>> packets)
    {
        // Declared as 64-bit words to be aligned for a packet list. It holds 512 bytes, and what a
        // test sends in one call has to fit, headers included.
        std::uint64_t storage[64];
        auto* list = reinterpret_cast<MIDIPacketList*>(storage);
        MIDIPacket* packet = MIDIPacketListInit(list);
        // Each add returns the place from which the next one continues, so the result must be
        // carried along. The times are given in ascending order by the callers.
        for (const auto& [time, bytes] : packets)
            packet = MIDIPacketListAdd(list, sizeof storage, packet, time, bytes.size(), bytes.data());
        MIDISend(out, destination, list);
    }
};

class Subsystem : public ::testing::Test {
protected:
    // g_heard outlives a single test, so what an earlier one heard is dropped here.
    void SetUp() override { g_heard.clear(); }
    // The handler belongs to the class and not to one instance, and the tests' handlers capture
    // local variables by reference, so it must not outlast the test.
    void TearDown() override { CMIDISubsystem::setSyncChangedHandler(nullptr); }
    SyncRig rig;
};

TEST_F(Subsystem, WithoutVirtualEndpointsNothingIsConnectedUntilTheSetupChanges)
{
    // The first call decides the form: the OpenMidi that follows finds an instance and does not
    // add virtual endpoints to it.
    OpenNullMidi();
    OpenMidi(nullptr); // finds it made: stays without virtual endpoints
    CMIDISubsystem* midi = CMIDISubsystem::existingInstance();
    ASSERT_NE(midi, nullptr);
    EXPECT_FALSE(midi->hasVirtualEndpoints());
    EXPECT_EQ(midi->connectedSourceCount(), 0u);
    EXPECT_EQ(midi->internalEndpointID(), 0);
    CMIDIRouter router;
    // Without virtual endpoints the internal ID is 0, which the router does not take as a
    // destination.
    router.addDest(midi->internalEndpointID());
    EXPECT_FALSE(router.hasDest(0)) << "sending to the own source adds no destination";

    int syncChanges = 0;
    CMIDISubsystem::setSyncChangedHandler([&] { ++syncChanges; });
    // The notice takes effect when the loopback is pumped. The sources, unconnected until then,
    // are connected in the course of it.
    rig.loopback->notifySetupChanged();
    rig.loopback->pump();
    EXPECT_EQ(syncChanges, 1);
    EXPECT_EQ(midi->connectedSourceCount(), 2u);
}

TEST_F(Subsystem, EverySourceButTheOwnIsConnectedAndTheirInputReachesTheCallbacksWithTheSource)
{
    OpenMidi(nullptr);
    CMIDISubsystem* midi = CMIDISubsystem::existingInstance();
    ASSERT_TRUE(midi->hasVirtualEndpoints());
    EXPECT_EQ(midi->connectedSourceCount(), 2u);
    EXPECT_EQ(MIDIGetNumberOfSources(), 3u) << "the machine's two and the sync source";
    midi->registerForMIDI(Listen);
    // Registering twice has the effect of registering once, so two inputs give two entries, and a
    // single unregisterForMIDI below is enough to silence it.
    midi->registerForMIDI(Listen);

    rig.play(rig.sourceA, { 0xF8 });
    OtherProgram other;
    // A time of 0 means at once. The input waits in the loopback for the pump below.
    other.send(midi->syncDestination(), { { 0, { 0xFA } } });
    rig.loopback->pump();
    ASSERT_EQ(g_heard.size(), 2u) << "each callback once";
    // A callback's second argument is the endpoint reference of the source, carried as a pointer,
    // and not its unique ID.
    EXPECT_EQ(g_heard[0].source, reinterpret_cast<void*>(std::uintptr_t(Endpoint(rig.sourceA))));
    EXPECT_EQ(g_heard[1].bytes, Bytes { 0xFA });
    EXPECT_EQ(g_heard[1].source, nullptr) << "the sync destination's input comes from no source";

    midi->unregisterForMIDI(Listen);
    rig.play(rig.sourceA, { 0xF8 });
    EXPECT_EQ(g_heard.size(), 2u);
}

TEST_F(Subsystem, WhatReachesThePrivateDestinationLeavesThroughTheSyncSourceAsItCame)
{
    OpenMidi(nullptr);
    CMIDISubsystem* midi = CMIDISubsystem::existingInstance();
    midi->registerForMIDI(Listen);
    // A start in the future gives every packet its own stamp, so the test can see that the times
    // are passed on unchanged.
    const std::uint64_t t0 = rig.now() + 1000;
    OtherProgram other;
    // Only the sync engine's kinds of message take that way: not a note, nor a message out of shape.
    other.send(Endpoint(midi->internalEndpointID()),
        { { t0, { 0xF8 } }, { t0 + 100, { 0x90, 0x3C, 0x7F } }, { t0 + 200, { 0xF2, 0x80, 0x00 } },
            { t0 + 300, { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 } }, { t0 + 500, { 0xF1, 0x21 } },
            { t0 + 600, { 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7 } } });
    // Goes past the last packet, which is due 1600 after the present time, so all that will be
    // sent has been.
    rig.loopback->advanceBy(2000);
    const auto emitted = rig.loopback->takeEmittedBy(CMIDISubsystem::kSyncSourceName);
    // Three of six pass: the clock byte, the quarter frame F1 21 and the full time code message.
    // The note is the wrong kind, 80 in the F2 message is not a data byte, and the F0 7E message
    // is system exclusive of another kind.
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_EQ(emitted[0].stamp, t0);
    EXPECT_EQ(emitted[1].stamp, t0 + 500);
    EXPECT_EQ(emitted[1].bytes, (Bytes { 0xF1, 0x21 }));
    EXPECT_EQ(emitted[2].stamp, t0 + 600);
    EXPECT_TRUE(g_heard.empty()) << "no callback hears it";
}

TEST_F(Subsystem, ASetupChangeReconnectsTheCurrentSourcesAndRereadsTheSyncSettings)
{
    OpenMidi(nullptr);
    CMIDISubsystem* midi = CMIDISubsystem::existingInstance();
    midi->registerForMIDI(Listen);
    int syncChanges = 0;
    CMIDISubsystem::setSyncChangedHandler([&] { ++syncChanges; });
    const MIDIUniqueID added = rig.loopback->addSource("Pads", "Pad Box");
    // One source comes and one goes, so the count is 2 before and after and cannot show a
    // reconnection by itself. Hearing the added source below does.
    rig.loopback->removeEndpoint(rig.sourceB);
    rig.loopback->notifySetupChanged();
    rig.loopback->pump();
    EXPECT_EQ(syncChanges, 1);
    EXPECT_EQ(midi->connectedSourceCount(), 2u);
    rig.play(added, { 0xFC });
    ASSERT_EQ(g_heard.size(), 1u);
}

TEST_F(Subsystem, TheDestinationListingNamesDevicesAndTheirCables)
{
    rig.loopback->addExternalEndpoint({ 801, true, "In", "Synth" });
    rig.loopback->addExternalEndpoint({ 802, false, "Out", "Drum" });
    // The destination names three external endpoints, of which 999 was not added; the listing
    // leaves it out and joins the device names of the other two, "Synth, Drum". The direction
    // given for an external endpoint makes no difference here.
    const MIDIUniqueID port1 = rig.loopback->addDestination("Port 1", "Interface", 0, { 801, 802, 999 });
    const MIDIUniqueID loose = rig.loopback->addDestination("Loose");
    OpenMidi(nullptr);
    CMIDISubsystem* midi = CMIDISubsystem::existingInstance();
    // Besides returning the names, this fills the table that the index and ID lookups below read.
    const std::vector<std::string> names = midi->getOutputNames();
    const std::vector<std::string> expected { "None", "Interface Clock Out", "Interface Time Code Out",
        "Interface Port 1:  Synth, Drum", "Loose" };
    EXPECT_EQ(names, expected) << "the own sync destination is not offered";
    // Index 0 is the "None" entry and has ID 0, so the real destinations start at 1.
    EXPECT_EQ(midi->getIDFromIndex(0), 0);
    EXPECT_EQ(midi->getIDFromIndex(3), port1);
    EXPECT_EQ(midi->getIDFromIndex(4), loose);
    // An index within the table but past the last entry gives -1, whereas one outside it, such as
    // -1 or 256, gives 0, the same answer as "None".
    EXPECT_EQ(midi->getIDFromIndex(5), -1);
    EXPECT_EQ(midi->getIDFromIndex(-1), 0);
    EXPECT_EQ(midi->getIDFromIndex(256), 0);
    EXPECT_EQ(midi->getIndexFromID(0), 0);
    EXPECT_EQ(midi->getIndexFromID(loose), 4);
    EXPECT_EQ(midi->getIndexFromID(12345), -1);
}

TEST_F(Subsystem, AnEmptyListingIsJustNoneAndAFullOneStopsAtTheTablesRoom)
{
    // The rig brings these two destinations, so both must go for the listing to be empty.
    rig.loopback->removeEndpoint(rig.clockDestination);
    rig.loopback->removeEndpoint(rig.mtcDestination);
    OpenMidi(nullptr);
    CMIDISubsystem* midi = CMIDISubsystem::existingInstance();
    EXPECT_EQ(midi->getOutputNames(), std::vector<std::string> { "None" });
    EXPECT_EQ(midi->getIDFromIndex(0), 0);
    EXPECT_EQ(midi->getIDFromIndex(1), -1);

    // More than the table holds. Entry n is "Port n-1", so the last one kept, entry 254, is "Port
    // 253", and index 255 finds nothing.
    for (int i = 0; i < 300; ++i)
        rig.loopback->addDestination("Port " + std::to_string(i), "Big Box");
    rig.loopback->notifySetupChanged();
    rig.loopback->pump();
    // The names are asked for again after the set-up change, which also refills the table.
    const auto names = midi->getOutputNames();
    ASSERT_EQ(names.size(), 255u) << "None and 254 destinations";
    EXPECT_EQ(names.back(), "Big Box Port 253");
    EXPECT_EQ(midi->getIDFromIndex(255), -1);
}

TEST_F(Subsystem, TheRouterSendsEachMessageAtItsLengthToEveryDestination)
{
    OpenMidi(nullptr);
    CMIDIRouter router;
    router.addDest(rig.clockDestination);
    // Added twice, yet each message is expected once. 0 and -1 below add nothing.
    router.addDest(rig.clockDestination);
    router.addDest(rig.mtcDestination);
    router.addDest(0);
    router.addDest(-1);
    router.sendMIDI(0, 0xE3, 0x01, 0x02);
    // The status decides how many bytes go out: C5 takes one data byte, so the 7F is left off, F3
    // also takes one, and F6 none.
    router.sendMIDI(0, 0xC5, 0x07, 0x7F);
    router.sendMIDI(0, 0x80, 0x3C, 0x00);
    router.sendMIDI(0, 0xF3, 0x02, 0x7F);
    router.sendMIDI(0, 0xF6, 0x01, 0x02);
    router.sendMIDI(0, 0xF0, 0x01, 0x02); // system exclusive goes as a byte string
    const Bytes tooLong(2000, 0x01);
    // 2000 bytes are too many and nothing is sent, not even a part. Of the eight calls, six
    // messages are expected.
    router.sendMIDI(0, tooLong.data(), int(tooLong.size()));
    const Bytes identity { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    router.sendMIDI(0, identity.data(), int(identity.size()));
    const std::vector<Bytes> expected { { 0xE3, 0x01, 0x02 }, { 0xC5, 0x07 }, { 0x80, 0x3C, 0x00 }, { 0xF3, 0x02 },
        { 0xF6 }, identity };
    // Reading the sent messages also takes them away, which is why the check after the flush
    // expects 1 and not 7.
    for (MIDIUniqueID destination : { rig.clockDestination, rig.mtcDestination }) {
        std::vector<Bytes> sent;
        for (const Sent& message : destination == rig.clockDestination ? rig.clockSent() : rig.mtcSent())
            sent.push_back(message.bytes);
        EXPECT_EQ(sent, expected);
    }

    // A flush drops what waits; a removed destination gets nothing more.
    router.sendMIDI(rig.now() + 1000, 0xF8, 0, 0);
    // The clock byte is due 1000 ahead and still waiting, so it is dropped. Of what follows, just
    // the FA shows up, and at the clock destination alone.
    router.flush();
    router.removeDest(rig.mtcDestination);
    router.sendMIDI(0, 0xFA, 0, 0);
    EXPECT_EQ(rig.clockSent().size(), 1u);
    EXPECT_TRUE(rig.mtcSent().empty());
}

TEST_F(Subsystem, MidiOutGoesToTheFirstListedDestinationAndRemakesAClosedSubsystem)
{
    OpenMidi(nullptr);
    MidiOut(0x90, 0x3C, 0x40); // no listing yet: nowhere
    // Called for its side effect: it fills the table from which MidiOut takes its destination. The
    // first entry after "None" is the clock destination.
    CMIDISubsystem::existingInstance()->getOutputNames();
    MidiOut(0x90, 0x3C, 0x40);
    const Bytes identity { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    MidiOutX(identity.data(), int(identity.size()));
    auto sent = rig.clockSent();
    // Two and not three, since the MidiOut made before the listing went nowhere.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, (Bytes { 0x90, 0x3C, 0x40 }));
    EXPECT_EQ(sent[1].bytes, identity);

    CloseMidi();
    EXPECT_EQ(CMIDISubsystem::existingInstance(), nullptr);
    // With no instance left, this call makes one, in the form with virtual endpoints. Its own
    // message is lost, because the new table is still empty.
    MidiOut(0xFA, 0, 0);
    ASSERT_NE(CMIDISubsystem::existingInstance(), nullptr);
    EXPECT_TRUE(CMIDISubsystem::existingInstance()->hasVirtualEndpoints());
    EXPECT_TRUE(rig.clockSent().empty()) << "the new subsystem has no listing";
}

} // namespace
