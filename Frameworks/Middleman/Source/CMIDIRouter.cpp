/*
 * Holds a list of MIDI endpoints and sends messages to them. Both sendMIDI forms end in send,
 * which packs the bytes into one packet list on the stack and walks the destinations. A node's
 * route, the output port or the subsystem's sync source, is settled in addDest and only read
 * afterwards. The list has no lock here, so callers must keep changes, sends and flushes from
 * overlapping.
 */
#include "Middleman/CMIDIRouter.h"

#include <algorithm>
#include <array>

#include "MIDI/MIDIServices.h"
#include "Middleman/CMIDISubsystem.h"

// The ranges are tested in rising order: 0x90 gives 3, 0xC5 gives 2, 0xE0 gives 3. A byte below
// 0x80 is not refused and also gives 3.
int CMIDIRouter::messageLength(std::uint8_t status)
{
    if (status < 0xC0)
        return 3;
    if (status < 0xE0)
        return 2;
    if (status < 0xF0)
        return 3;
    switch (status) {
    case 0xF0:
        return 0;
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

void CMIDIRouter::addDest(long uniqueID)
{
    // A second node for the same ID would send it every message twice.
    if (hasDest(uniqueID))
        return;
    MIDIObjectRef object = 0;
    MIDIObjectType type;
    if (MIDIObjectFindByUniqueID(MIDIUniqueID(uniqueID), &object, &type) != kMIDINoErr || !object)
        return;
    const CMIDISubsystem* midi = CMIDISubsystem::getInstance(true);
    m_destinations.push_front(
        { object, std::int32_t(uniqueID), midi->syncSource() && MIDIUniqueID(uniqueID) == midi->internalEndpointID() });
}

void CMIDIRouter::removeDest(long uniqueID)
{
    // A singly linked list can only erase after a node, so the predecessor trails one step behind.
    auto before = m_destinations.before_begin();
    for (auto node = m_destinations.begin(); node != m_destinations.end(); before = node++) {
        if (node->uniqueID == std::int32_t(uniqueID)) {
            m_destinations.erase_after(before);
            return;
        }
    }
}

bool CMIDIRouter::hasDest(long uniqueID) const
{
    return std::any_of(m_destinations.begin(), m_destinations.end(),
        [uniqueID](const Node& node) { return node.uniqueID == std::int32_t(uniqueID); });
}

void CMIDIRouter::sendMIDI(std::uint64_t timeStamp, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    const std::uint8_t bytes[3] = { status, data1, data2 };
    send(timeStamp, bytes, std::size_t(messageLength(status)));
}

void CMIDIRouter::sendMIDI(std::uint64_t timeStamp, const std::uint8_t* bytes, int length)
{
    if (length < 0 || (length > 0 && !bytes))
        return;
    send(timeStamp, bytes, std::size_t(length));
}

void CMIDIRouter::send(std::uint64_t timeStamp, const std::uint8_t* bytes, std::size_t length)
{
    if (m_destinations.empty())
        return;
    alignas(MIDIPacketList) std::array<Byte, kPacketListSize> storage;
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    // A null result means the bytes did not fit, and then no destination gets anything.
    if (!MIDIPacketListAdd(list, storage.size(), MIDIPacketListInit(list), timeStamp, length, bytes))
        return;
    CMIDISubsystem* midi = CMIDISubsystem::getInstance(true);
    const MIDIPortRef port = midi->outputPort();
    for (const Node& node : m_destinations) {
        if (node.throughSyncSource)
            midi->forwardSyncMessages(*list);
        else
            MIDISend(port, node.endpoint, list);
    }
}

void CMIDIRouter::flush()
{
    for (const Node& node : m_destinations) {
        MIDIFlushOutput(node.endpoint);
        // Forwarded messages keep their time stamps and may still wait at the sync source, not at
        // this node's endpoint.
        if (node.throughSyncSource)
            MIDIFlushOutput(CMIDISubsystem::getInstance(true)->syncSource());
    }
}
