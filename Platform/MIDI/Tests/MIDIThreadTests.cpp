// The MIDI services with their own threads (the loopback backend on the real
// clock): the sender delivers timed sends in order and never early, and a
// client disposed of while MIDI flows hears nothing afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "MIDI/LoopbackMIDIBackend.h"
#include "MIDI/MIDIServer.h"
#include "MIDI/MIDIServices.h"
#include "TestSupport/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<MIDITimeStamp, Byte>> heard;
    std::atomic<bool> closed { false };
    std::atomic<int> afterClose { 0 };

    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, testsupport::kPatience, [&] { return heard.size() >= count; });
    }
};

void Collect(const MIDIPacketList* list, void* refCon, void*)
{
    auto* inbox = static_cast<Inbox*>(refCon);
    if (inbox->closed)
        ++inbox->afterClose;
    std::lock_guard lock(inbox->mutex);
    const MIDIPacket* packet = list->packet;
    for (std::uint32_t i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet))
        inbox->heard.emplace_back(packet->timeStamp, packet->data[0]);
    inbox->arrived.notify_all();
}

void Send(MIDIPortRef port, MIDIEndpointRef destination, MIDITimeStamp time, Byte status)
{
    std::uint64_t storage[8];
    auto* list = reinterpret_cast<MIDIPacketList*>(storage);
    MIDIPacketListAdd(list, sizeof storage, MIDIPacketListInit(list), time, 1, &status);
    MIDISend(port, destination, list);
}

// A receiver with a virtual destination and a sender with an output port, on the real clock.
class MIDIThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            MIDIServer::Shared().SetBackend(std::make_unique<LoopbackMIDIBackend>(LoopbackMIDIBackend::Clock::Real)));
        ASSERT_EQ(MIDIClientCreate("receiver", nullptr, nullptr, &receiver), kMIDINoErr);
        ASSERT_EQ(MIDIClientCreate("sender", nullptr, nullptr, &sender), kMIDINoErr);
        MIDIDestinationCreate(receiver, "in", Collect, &inbox, &destination);
        MIDIOutputPortCreate(sender, "out", &output);
    }
    void TearDown() override
    {
        if (receiver)
            MIDIClientDispose(receiver);
        MIDIClientDispose(sender);
        MIDIServer::Shared().SetBackend(nullptr);
    }

    MIDIClientRef receiver = 0, sender = 0;
    MIDIEndpointRef destination = 0;
    MIDIPortRef output = 0;
    Inbox inbox;
};

TEST_F(MIDIThreads, TheSenderDeliversTimedSendsInOrderAndNeverEarly)
{
    // Sent out of order from two threads, all before the first falls due; each carries its rank as its
    // status byte. Where the machine was too slow to send them all before then, the round is sent again
    // further ahead.
    MIDITimeStamp t0 = 0;
    for (MIDITimeStamp ahead = 300'000'000;; ahead *= 2) {
        t0 = MIDIGetCurrentHostTime() + ahead;
        std::thread other([&] {
            for (int i = 0; i < 50; i += 2)
                Send(output, destination, t0 + MIDITimeStamp(i) * 400'000, Byte(0x80 + i));
        });
        for (int i = 49; i >= 1; i -= 2)
            Send(output, destination, t0 + MIDITimeStamp(i) * 400'000, Byte(0x80 + i));
        other.join();
        if (MIDIGetCurrentHostTime() < t0)
            break;
        ASSERT_TRUE(inbox.waitFor(50));
        std::lock_guard lock(inbox.mutex);
        inbox.heard.clear();
    }

    ASSERT_TRUE(inbox.waitFor(50));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(inbox.heard[i].second, Byte(0x80 + i));
        EXPECT_EQ(inbox.heard[i].first, t0 + MIDITimeStamp(i) * 400'000);
    }
}

TEST_F(MIDIThreads, AClientDisposedWhileMIDIFlowsHearsNothingAfterwards)
{
    std::atomic<bool> sending { true };
    std::thread flood([&] {
        while (sending)
            Send(output, destination, 0, 0xF8);
    });
    ASSERT_TRUE(inbox.waitFor(100));
    ASSERT_EQ(MIDIClientDispose(receiver), kMIDINoErr);
    receiver = 0;
    inbox.closed = true;
    // Sends to the gone destination keep coming for a while; none may reach the old procedure.
    std::this_thread::yield();
    sending = false;
    flood.join();
    EXPECT_EQ(inbox.afterClose.load(), 0);
}

} // namespace
