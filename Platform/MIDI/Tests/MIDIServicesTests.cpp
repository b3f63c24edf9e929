// The MIDI services over the loopback backend with its manual clock: the
// machine's endpoints and their names, connections, virtual endpoints, timed
// sends with their flush, and set-up notices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MIDI/LoopbackMIDIBackend.h"
#include "MIDI/MIDIServer.h"
#include "MIDI/MIDIServices.h"
#include "MIDI/ServerHolds.h"
#include "MIDI/SoundTimes.h"

namespace {

using Bytes = std::vector<Byte>;

// One packet as a callback saw it. The bytes are copied out of the list, and both contexts are
// kept, so a test can tell the one given when the port or endpoint was made from the one given at
// the connection.
struct Heard {
    MIDITimeStamp time;
    Bytes bytes;
    void* refCon;
    void* connRefCon;
};

// Read callback for ports and virtual destinations. refCon has to point to a std::vector<Heard>;
// where a test passes nullptr instead, it must let no packet reach that port or endpoint. It takes
// no lock, as the tests look at the vector only after a call such as advanceBy() has returned.
void Record(const MIDIPacketList* list, void* refCon, void* connRefCon)
{
    auto* heard = static_cast<std::vector<Heard>*>(refCon);
    const MIDIPacket* packet = list->packet;
    // Packets vary in length, so the next one is found by MIDIPacketNext from the current one and
    // not by indexing.
    for (std::uint32_t i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet))
        heard->push_back({ packet->timeStamp, Bytes(packet->data, packet->data + packet->length), refCon, connRefCon });
}

// Counts set-up changes alone, so other kinds of message leave a test's expected number untouched.
// refCon is the test's int.
void CountNotices(const MIDINotification* message, void* refCon)
{
    if (message->messageID == kMIDIMsgSetupChanged)
        ++*static_cast<int*>(refCon);
}

// One packet list with one packet per (time, bytes).
class Packets {
public:
    // Each add starts from the packet the last one returned, and times are written as given,
    // without sorting. An add that does not fit gives a null packet, which is not checked here, so
    // the lists have to stay well within the 128 words (1024 bytes).
    Packets(std::initializer_list<std::pair<MIDITimeStamp, Bytes>> packets)
        : m_storage(128)
    {
        // The local variable hides the method of the same name, hence the this->.
        auto* list = this->list();
        MIDIPacket* packet = MIDIPacketListInit(list);
        for (const auto& [time, bytes] : packets)
            packet = MIDIPacketListAdd(list, m_storage.size() * 8, packet, time, bytes.size(), bytes.data());
    }
    // The pointer leads into m_storage, so it is good only as long as this object lives.
    MIDIPacketList* list() { return reinterpret_cast<MIDIPacketList*>(m_storage.data()); }

private:
    // 64-bit words and not bytes, so that the list laid over them starts at an address aligned for
    // its 64-bit time stamps.
    std::vector<std::uint64_t> m_storage;
};

// Gives each test a fresh loopback backend in the process-wide server, and takes it out again
// afterwards. Time stands still unless a test moves it, so stamps can be compared exactly.
class MIDIServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<LoopbackMIDIBackend>();
        // Taken before the move below empties the unique_ptr. The backend belongs to the server
        // from then on, so this pointer is for use between SetUp and TearDown only.
        loopback = backend.get();
        ASSERT_TRUE(MIDIServer::Shared().SetBackend(std::move(backend)));
    }
    void TearDown() override
    {
        // Clients go before the backend: the check below expects the server to give up its backend
        // once no client is left.
        for (MIDIClientRef client : clients)
            MIDIClientDispose(client);
        EXPECT_TRUE(MIDIServer::Shared().SetBackend(nullptr)) << "every client was disposed";
    }
    // Makes a client and notes it for TearDown. The counter doubles as the callback's refCon;
    // without one no callback is set, so CountNotices is not handed a null pointer. The check is
    // an EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
    MIDIClientRef client(const std::string& name, int* notices = nullptr)
    {
        MIDIClientRef made = 0;
        EXPECT_EQ(MIDIClientCreate(name, notices ? CountNotices : nullptr, notices, &made), kMIDINoErr);
        clients.push_back(made);
        return made;
    }
    // Looks the reference up afresh on each call. The status is dropped and the result starts at
    // 0, so an ID that is not found reads as 0, which the tests use to see that an endpoint is
    // gone.
    static MIDIEndpointRef endpoint(MIDIUniqueID id)
    {
        MIDIObjectRef found = 0;
        MIDIObjectType type;
        MIDIObjectFindByUniqueID(id, &found, &type);
        return found;
    }
    // Gives the empty string where the object has no name to read, so a failed lookup shows up as
    // a mismatch in the caller's comparison.
    static std::string name(MIDIObjectRef object)
    {
        std::string text;
        MIDIObjectGetStringProperty(object, kMIDIPropertyName, &text);
        return text;
    }

    LoopbackMIDIBackend* loopback = nullptr;
    std::vector<MIDIClientRef> clients;
};

TEST_F(MIDIServices, ListsTheMachinesEndpointsWithDevicesAndCablesButNotPrivateOnes)
{
    // The outside endpoint is a source (the true), as the type check further down confirms. Port 1
    // names it by its ID, 700, in its list of cables.
    loopback->addExternalEndpoint({ 700, true, "Out", "Synth" });
    const MIDIUniqueID port1 = loopback->addDestination("Port 1", "Interface", 101, { 700 });
    loopback->addSource("Port 1", "Interface", 102);
    loopback->addDestination("Loose", "", 103);
    const MIDIClientRef us = client("us");

    MIDIEndpointRef mine = 0;
    ASSERT_EQ(MIDIDestinationCreate(us, "Mine", Record, nullptr, &mine), kMIDINoErr);
    MIDIEndpointRef hidden = 0;
    ASSERT_EQ(MIDIDestinationCreate(us, "Hidden", Record, nullptr, &hidden), kMIDINoErr);
    ASSERT_EQ(MIDIObjectSetIntegerProperty(hidden, kMIDIPropertyPrivate, 1), kMIDINoErr);

    // Port 1, Loose and Mine make three. Hidden is left out as private, and the outside endpoint
    // 700 counts neither here nor among the sources, where Port 1's source stands alone.
    ASSERT_EQ(MIDIGetNumberOfDestinations(), 3u);
    EXPECT_EQ(name(MIDIGetDestination(0)), "Port 1");
    EXPECT_EQ(name(MIDIGetDestination(1)), "Loose");
    EXPECT_EQ(MIDIGetDestination(2), mine);
    // An index equal to the count is past the end and gives 0.
    EXPECT_EQ(MIDIGetDestination(3), 0u);
    EXPECT_EQ(MIDIGetNumberOfSources(), 1u);

    // Port 1 belongs to the device Interface and is cabled to the outside device Synth.
    MIDIEntityRef entity = 0;
    MIDIDeviceRef device = 0;
    ASSERT_EQ(MIDIEndpointGetEntity(endpoint(port1), &entity), kMIDINoErr);
    ASSERT_EQ(MIDIEntityGetDevice(entity, &device), kMIDINoErr);
    EXPECT_EQ(name(device), "Interface");
    std::vector<MIDIUniqueID> cables;
    ASSERT_EQ(MIDIObjectGetDataProperty(endpoint(port1), kMIDIPropertyConnectionUniqueID, &cables), kMIDINoErr);
    ASSERT_EQ(cables, std::vector<MIDIUniqueID> { 700 });
    MIDIObjectRef synthOut = 0;
    MIDIObjectType type;
    ASSERT_EQ(MIDIObjectFindByUniqueID(700, &synthOut, &type), kMIDINoErr);
    EXPECT_EQ(type, kMIDIObjectType_ExternalSource);
    // entity and device still hold Interface's references here. The ASSERTs stop the test if a
    // call fails, so that an old value is not taken for Synth's.
    ASSERT_EQ(MIDIEndpointGetEntity(synthOut, &entity), kMIDINoErr);
    ASSERT_EQ(MIDIEntityGetDevice(entity, &device), kMIDINoErr);
    EXPECT_EQ(name(device), "Synth");

    // Without a device, and for this process's own endpoints, there is no entity.
    EXPECT_NE(MIDIEndpointGetEntity(endpoint(103), &entity), kMIDINoErr);
    EXPECT_NE(MIDIEndpointGetEntity(mine, &entity), kMIDINoErr);

    // The private destination is found by its unique ID; IDs are never 0 or -1.
    std::int32_t hiddenID = 0;
    ASSERT_EQ(MIDIObjectGetIntegerProperty(hidden, kMIDIPropertyUniqueID, &hiddenID), kMIDINoErr);
    EXPECT_NE(hiddenID, 0);
    EXPECT_NE(hiddenID, -1);
    EXPECT_EQ(endpoint(hiddenID), hidden);
    EXPECT_EQ(endpoint(0), 0u);
    EXPECT_EQ(endpoint(-1), 0u);
}

TEST_F(MIDIServices, UniqueIDsStayTheSameFromRunToRun)
{
    // No ID is given here, unlike in the listing test, so the one compared below is one that was
    // worked out for the endpoint.
    loopback->addDestination("Port 1", "Interface");
    MIDIEndpointRef mine = 0;
    const MIDIClientRef first = client("app");
    MIDISourceCreate(first, "Sync", &mine);
    std::int32_t machine = 0, own = 0;
    MIDIObjectGetIntegerProperty(MIDIGetDestination(0), kMIDIPropertyUniqueID, &machine);
    MIDIObjectGetIntegerProperty(mine, kMIDIPropertyUniqueID, &own);
    MIDIClientDispose(first);
    // The first client is already disposed of; left in the list, it would be disposed of a second
    // time in TearDown.
    clients.clear();

    // A new run: the services start again from nothing.
    const MIDIClientRef second = client("app");
    MIDISourceCreate(second, "Sync", &mine);
    std::int32_t machineAgain = 0, ownAgain = 0;
    MIDIObjectGetIntegerProperty(MIDIGetDestination(0), kMIDIPropertyUniqueID, &machineAgain);
    MIDIObjectGetIntegerProperty(mine, kMIDIPropertyUniqueID, &ownAgain);
    EXPECT_EQ(machine, machineAgain);
    EXPECT_EQ(own, ownAgain);
}

TEST_F(MIDIServices, ConnectedSourcesAreHeardWithTheirContextAndTheTimeTheyArrived)
{
    const MIDIUniqueID keys = loopback->addSource("Keys", "Board");
    const MIDIUniqueID pads = loopback->addSource("Pads", "Board");
    const MIDIClientRef us = client("us");
    std::vector<Heard> heard;
    MIDIPortRef input = 0;
    ASSERT_EQ(MIDIInputPortCreate(us, "Input Port", Record, &heard, &input), kMIDINoErr);
    int keysContext = 0;
    // Only the address of keysContext matters: it has to come back unchanged as the connection's
    // context with each packet.
    ASSERT_EQ(MIDIPortConnectSource(input, endpoint(keys), &keysContext), kMIDINoErr);
    EXPECT_TRUE(loopback->isOpen(keys));
    EXPECT_FALSE(loopback->isOpen(pads));

    // The manual clock does not move between here and advanceBy(), so all offsets below count from
    // the same instant.
    const MIDITimeStamp t0 = MIDIGetCurrentHostTime();
    loopback->play(keys, { 0xF8 }, t0 + 1000);
    loopback->play(pads, { 0x90, 60, 100 }, t0 + 2000); // not connected: nobody hears it
    loopback->play(keys, { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, t0 + 3000);
    // To t0 + 500, short of the first clock at t0 + 1000. The next step goes to t0 + 10500, past
    // all three messages, so a count of two shows that the pads were not heard.
    loopback->advanceBy(500);
    EXPECT_TRUE(heard.empty()) << "nothing arrives before its time";
    loopback->advanceBy(10'000);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].time, t0 + 1000);
    EXPECT_EQ(heard[0].bytes, Bytes { 0xF8 });
    EXPECT_EQ(heard[0].connRefCon, &keysContext);
    EXPECT_EQ(heard[1].time, t0 + 3000);
    // The six bytes of the system exclusive message arrive as one packet, not in pieces.
    EXPECT_EQ(heard[1].bytes.size(), 6u);

    ASSERT_EQ(MIDIPortDisconnectSource(input, endpoint(keys)), kMIDINoErr);
    EXPECT_FALSE(loopback->isOpen(keys));
    // The first disconnect also closed the source in the backend; a second finds no connection and
    // says so.
    EXPECT_EQ(MIDIPortDisconnectSource(input, endpoint(keys)), kMIDINoConnection);
}

TEST_F(MIDIServices, TimedSendsLeaveInTimeOrderAndAFlushDropsOnlyItsDestinationsWaitingSends)
{
    const MIDIUniqueID a = loopback->addDestination("A", "Box");
    const MIDIUniqueID b = loopback->addDestination("B", "Box");
    const MIDIClientRef us = client("us");
    MIDIPortRef output = 0;
    ASSERT_EQ(MIDIOutputPortCreate(us, "Output Port", &output), kMIDINoErr);
    const MIDITimeStamp t0 = MIDIGetCurrentHostTime();

    // Out of order on purpose: 3000, 1000, then 0 for "now". They have to leave as 0, 1000, 3000.
    Packets toA { { t0 + 3000, { 0xF8 } }, { t0 + 1000, { 0xFA } }, { 0, { 0xF2, 0x10, 0x01 } } };
    ASSERT_EQ(MIDISend(output, endpoint(a), toA.list()), kMIDINoErr);
    Packets toB { { t0 + 2000, { 0xFC } } };
    ASSERT_EQ(MIDISend(output, endpoint(b), toB.list()), kMIDINoErr);
    EXPECT_TRUE(loopback->sentTo(a).empty()) << "even now-sends leave on the MIDI thread, not in MIDISend";

    // To t0 + 1500: A's now-send and the one at 1000 are due, while A's clock at 3000 and B's stop
    // at 2000 still wait, so the flush below has one send to drop and one to spare.
    loopback->advanceBy(1500);
    // Takes the sends out of the record instead of looking at them, so that the check after the
    // flush can expect an empty list for A.
    auto sentA = loopback->takeSentTo(a);
    ASSERT_EQ(sentA.size(), 2u);
    // A now-send keeps its stamp of 0 on the way to the backend; only its delivery time tells when
    // it left.
    EXPECT_EQ(sentA[0].stamp, 0u);
    EXPECT_EQ(sentA[0].bytes, (Bytes { 0xF2, 0x10, 0x01 }));
    EXPECT_EQ(sentA[0].deliveredAt, t0);
    EXPECT_EQ(sentA[1].stamp, t0 + 1000);
    EXPECT_EQ(sentA[1].deliveredAt, t0 + 1000);

    ASSERT_EQ(MIDIFlushOutput(endpoint(a)), kMIDINoErr);
    loopback->advanceBy(10'000);
    EXPECT_TRUE(loopback->sentTo(a).empty()) << "the clock at t0 + 3000 was flushed";
    ASSERT_EQ(loopback->sentTo(b).size(), 1u);
    EXPECT_EQ(loopback->sentTo(b)[0].deliveredAt, t0 + 2000);

    // Sending through an input port, to a source or to nothing is refused.
    MIDIPortRef input = 0;
    MIDIInputPortCreate(us, "in", Record, nullptr, &input);
    // The list is used again just to have something valid to send; the port, and on the next line
    // the endpoint, is what gets refused.
    EXPECT_EQ(MIDISend(input, endpoint(a), toB.list()), kMIDIInvalidPort);
    EXPECT_EQ(MIDISend(output, 0, toB.list()), kMIDIUnknownEndpoint);
}

TEST_F(MIDIServices, VirtualEndpointsCarryPacketsBetweenClientsAndToOtherPrograms)
{
    const MIDIClientRef app = client("app");
    const MIDIClientRef other = client("other");
    MIDIEndpointRef source = 0;
    ASSERT_EQ(MIDISourceCreate(app, "Tessaryn Sync Source", &source), kMIDINoErr);
    std::vector<Heard> atDestination;
    MIDIEndpointRef destination = 0;
    ASSERT_EQ(
        MIDIDestinationCreate(app, "Tessaryn Sync Destination", Record, &atDestination, &destination), kMIDINoErr);

    std::vector<Heard> atOther;
    MIDIPortRef otherIn = 0, otherOut = 0;
    MIDIInputPortCreate(other, "in", Record, &atOther, &otherIn);
    MIDIOutputPortCreate(other, "out", &otherOut);
    ASSERT_EQ(MIDIPortConnectSource(otherIn, source, nullptr), kMIDINoErr);

    const MIDITimeStamp t0 = MIDIGetCurrentHostTime();
    // Both directions fall due within the one advance to t0 + 1000. What the source emits goes two
    // ways, to the connected port of the other client and out to other programs, and each must get
    // both packets.
    Packets emitted { { t0 + 500, { 0xF8 } }, { t0 + 700, { 0xFC } } };
    ASSERT_EQ(MIDIReceived(source, emitted.list()), kMIDINoErr);
    Packets sent { { t0 + 600, { 0xFA } } };
    ASSERT_EQ(MIDISend(otherOut, destination, sent.list()), kMIDINoErr);
    loopback->advanceBy(1000);

    ASSERT_EQ(atOther.size(), 2u);
    EXPECT_EQ(atOther[0].time, t0 + 500);
    EXPECT_EQ(atOther[1].bytes, Bytes { 0xFC });
    const auto outside = loopback->emittedBy("Tessaryn Sync Source");
    ASSERT_EQ(outside.size(), 2u);
    EXPECT_EQ(outside[1].stamp, t0 + 700);
    ASSERT_EQ(atDestination.size(), 1u);
    EXPECT_EQ(atDestination[0].time, t0 + 600);
    EXPECT_EQ(atDestination[0].refCon, &atDestination);
    // A virtual destination is sent to directly, without a connection, so there is no connection
    // context to hand over.
    EXPECT_EQ(atDestination[0].connRefCon, nullptr);

    // Only a virtual source of this process can emit.
    EXPECT_EQ(MIDIReceived(destination, emitted.list()), kMIDIWrongEndpointType);
    // Once disposed of, the source's old reference is refused with the same error as an endpoint
    // of the wrong type.
    ASSERT_EQ(MIDIEndpointDispose(source), kMIDINoErr);
    EXPECT_EQ(MIDIReceived(source, emitted.list()), kMIDIWrongEndpointType);
}

TEST_F(MIDIServices, ASetupChangeIsNoticedAndAGoneSourceIsDisconnected)
{
    const MIDIUniqueID keys = loopback->addSource("Keys", "Board");
    int notices = 0;
    const MIDIClientRef us = client("us", &notices);
    std::vector<Heard> heard;
    MIDIPortRef input = 0;
    MIDIInputPortCreate(us, "in", Record, &heard, &input);
    ASSERT_EQ(MIDIPortConnectSource(input, endpoint(keys), nullptr), kMIDINoErr);
    // Kept for the end of the test: once the source is gone its ID gives 0, and only this old
    // reference can still ask about the connection.
    const MIDIEndpointRef before = endpoint(keys);

    loopback->addSource("Drums", "Board");
    loopback->notifySetupChanged();
    EXPECT_EQ(notices, 0) << "notices come on the MIDI thread";
    // Runs what waits for the MIDI thread. Adding the source and announcing the change together
    // make one notice, not two.
    loopback->pump();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(MIDIGetNumberOfSources(), 2u);
    EXPECT_EQ(endpoint(keys), before) << "an endpoint that stays keeps its reference";

    loopback->removeEndpoint(keys);
    loopback->notifySetupChanged();
    loopback->pump();
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(MIDIGetNumberOfSources(), 1u);
    EXPECT_EQ(endpoint(keys), 0u);
    // The connection went with the source, without a disconnect by the client.
    EXPECT_EQ(MIDIPortDisconnectSource(input, before), kMIDINoConnection);
}

TEST(MIDIPacketLists, PacketsAreAddedWhileTheyFitAndWalkedInOrder)
{
    std::vector<std::uint64_t> storage(1024 / 8);
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    MIDIPacket* packet = MIDIPacketListInit(list);
    const Bytes fullFrame { 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7 };
    // The size passed is that of the whole list, not of the room left; the returned packet is
    // where the next add goes on.
    packet = MIDIPacketListAdd(list, 1024, packet, 5, fullFrame.size(), fullFrame.data());
    ASSERT_NE(packet, nullptr);
    const Bytes clock { 0xF8 };
    ASSERT_NE(MIDIPacketListAdd(list, 1024, packet, 6, 1, clock.data()), nullptr);
    ASSERT_EQ(list->numPackets, 2u);
    EXPECT_EQ(MIDIPacketNext(list->packet)->timeStamp, 6u);
    // 8 for the list's header, 24 for the packet of 10 bytes and 16 for the packet of 1 byte: each
    // packet takes up a multiple of 8.
    EXPECT_EQ(MIDIPacketListSizeFor({ 10, 1 }), 8u + 24u + 16u);

    // A byte string longer than the rest of the list is not added.
    std::vector<std::uint64_t> small(1024 / 8);
    auto* other = reinterpret_cast<MIDIPacketList*>(small.data());
    // As long as the whole list, so the headers alone push it over. The failed add must leave the
    // count at 0.
    const Bytes huge(1024, 0x01);
    EXPECT_EQ(MIDIPacketListAdd(other, 1024, MIDIPacketListInit(other), 0, huge.size(), huge.data()), nullptr);
    EXPECT_EQ(other->numPackets, 0u);
    // The longest string that fits: with both headers it fills the 1024 bytes exactly. The list is
    // initialised again for it.
    const Bytes fits(1024 - kMIDIPacketListHeaderSize - kMIDIPacketHeaderSize, 0x01);
    EXPECT_NE(MIDIPacketListAdd(other, 1024, MIDIPacketListInit(other), 0, fits.size(), fits.data()), nullptr);
}

} // namespace

// Cycles of 5 ms (220.5 frames at 44.1 kHz) on a clock in milliseconds (times in nanoseconds).
TEST(ServerHolds, TheWhileTheServersFramesFellBehindIsHeldForTheSpansThatTakeItIn)
{
    constexpr std::uint64_t ms = 1'000'000;
    // Rounds down: 5 ms is 220.5 frames and gives 220. The cycles are therefore noted with 5 ms /
    // 220 per frame, so that each still spans exactly 5 ms and the rounding does not add up to a
    // false hold.
    const auto frames = [](std::uint64_t length) { return std::uint32_t(double(length) * 44100.0 / 1e9); };
    ServerHolds holds;
    std::uint64_t at = 1000 * ms;
    // Notes cycles that follow on without a gap and leaves at where the next one is due; moving at
    // forward before a call makes that cycle late.
    const auto cycles = [&](int count) {
        for (int i = 0; i < count; ++i, at += 5 * ms)
            holds.noteCycle(at, frames(5 * ms), 5.0 * ms / frames(5 * ms));
    };
    cycles(10); // to 1050
    // A cycle run 8 ms late, the server going on from there (its frames lost that while), and one run 0.3 ms
    // late, then on time again (its frames caught up): jitter is no hold.
    at += 8 * ms;
    cycles(1); // held from 1050 to 1058
    // Noted at 1063.25 while at stays on the even grid, so the next cycle, at 1068, comes a little
    // before this one's end.
    holds.noteCycle(at + ms / 4, frames(5 * ms), 5.0 * ms / frames(5 * ms));
    at += 5 * ms;
    cycles(1); // to 1073
    at += 1000 * ms;
    cycles(2); // held from 1073 to 2073
    const struct {
        std::uint64_t from, to, held;
    } cases[] = {
        { 1000, 1050, 0 },
        { 1000, 1073, 8 },
        { 1054, 1070, 4 },
        { 1000, 3000, 1008 },
        { 1500, 3000, 573 },
        { 1100, 1200, 100 },
        { 2073, 3000, 0 },
        { 3000, 1000, 0 },
    };
    // A span counts only the part of a hold inside it: 1054 to 1070 meets the hold of 1050 to 1058
    // for 4 ms, and 1500 to 3000 meets that of 1073 to 2073 for 573. A span that runs backwards
    // holds nothing. The tolerance of 0.05 ms is tight enough to fail if the quarter millisecond
    // of jitter were counted.
    for (const auto& c : cases) {
        const double held = double(holds.heldBetween(c.from * ms, c.to * ms)) / double(ms);
        EXPECT_NEAR(held, double(c.held), 0.05) << c.from << " to " << c.to;
    }

    // Only the latest changes are kept, which are all a few seconds' span meets.
    for (std::size_t i = 0; i < ServerHolds::kKept + 4; ++i) {
        // Each round is 20 ms of hold and a 5 ms cycle. The last 100 ms are thus four rounds, with
        // 4 × 20 = 80 ms held. More rounds than kKept are run, so the oldest holds have been
        // pushed out by then.
        at += 20 * ms;
        cycles(1);
    }
    EXPECT_NEAR(double(holds.heldBetween(at - 100 * ms, at)) / double(ms), 80.0, 0.05);
    holds.reset();
    EXPECT_EQ(holds.heldBetween(0, at), 0u);
}

TEST(SoundTimes, AMessagesTimeIsPlacedOnTheSoundOfItsCycle)
{
    constexpr std::uint64_t ms = 1'000'000;
    SoundTimes times;
    // Cycles of 256 frames, 5 ms each on the host's clock; the sound started in the second, then the
    // server was held still for a second (its next cycle comes late, the sound going on from where it was).
    times.noteCycle(1000 * ms, 256, 5.0 * ms / 256, -1.0);
    // The last argument is the sound's frame at the start of the cycle; the -1 in the cycle before
    // stands for a sound that has not started.
    times.noteCycle(1005 * ms, 256, 5.0 * ms / 256, 0.0);
    times.noteCycle(1010 * ms, 256, 5.0 * ms / 256, 256.0);
    times.noteCycle(2015 * ms, 256, 5.0 * ms / 256, 512.0);
    const struct {
        std::uint64_t time;
        bool known;
        double frame;
    } cases[] = {
        { 1002 * ms, false, 0 }, // the sound had not started
        { 1005 * ms, true, 0 }, { 1012 * ms + ms / 2, true, 256 + 128 }, { 1500 * ms, false, 0 }, // no cycle ran then
        { 2016 * ms, true, 512 + 51.2 }, { 2020 * ms, false, 0 }, // not yet
    };
    // Within a cycle the frame is counted on from its start: 1012.5 ms is halfway through the
    // cycle at 1010, so 256 + 128, and 2016 ms is a fifth into the one at 2015, so 512 + 51.2. A
    // cycle's end is not part of it: 2020 ms is unknown, as no cycle from there has been noted.
    for (const auto& c : cases) {
        double frame = -1;
        EXPECT_EQ(times.soundFrameAt(c.time, &frame), c.known) << c.time / ms << " ms";
        if (c.known)
            EXPECT_NEAR(frame, c.frame, 1e-6) << c.time / ms << " ms";
    }
    // Only the latest cycles are kept.
    for (std::size_t i = 0; i < SoundTimes::kKept; ++i)
        times.noteCycle((3000 + 5 * i) * ms, 256, 5.0 * ms / 256, 1024.0 + 256.0 * double(i));
    double frame = -1;
    // This time was known before the loop; kKept newer cycles have pushed its cycle out. The one
    // at 3000 ms is the oldest of those and must still be there.
    EXPECT_FALSE(times.soundFrameAt(1005 * ms, &frame));
    EXPECT_TRUE(times.soundFrameAt(3000 * ms, &frame));
}
