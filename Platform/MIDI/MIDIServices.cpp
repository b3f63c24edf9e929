/*
 * Forwards the MIDI functions to the one shared MIDIServer and builds packet lists in memory the
 * caller owns. The forwarding functions keep no state and return the server's answer unchanged;
 * where input and output, or source and destination, share a server method, a fixed bool tells
 * them apart. The packet functions never touch the server: MIDIPacketListInit comes first, then
 * MIDIPacketListAdd is fed the packet it last returned, and MIDIPacketNext walks the result.
 * Adding, walking and sizing share one rounding rule, so they agree on where each packet starts.
 */
#include "MIDI/MIDIServices.h"

#include <cstring>

#include "MIDI/MIDIServer.h"

namespace {

MIDIServer& Server() { return MIDIServer::Shared(); }

ByteCount AlignedPacketSize(ByteCount length)
{
    // Adding 7 and clearing the low three bits rounds up to the eight-byte boundary the next time
    // stamp needs: 3 data bytes give 10 + 3 = 13, stored in 16.
    return (kMIDIPacketHeaderSize + length + alignof(MIDIPacket) - 1) & ~ByteCount(alignof(MIDIPacket) - 1);
}

} // namespace

MIDIStatus MIDIClientCreate(
    const std::string& name, MIDINotifyProc notifyProc, void* notifyRefCon, MIDIClientRef* outClient)
{
    return Server().ClientCreate(name, notifyProc, notifyRefCon, outClient);
}

MIDIStatus MIDIClientDispose(MIDIClientRef client) { return Server().ClientDispose(client); }

MIDIStatus MIDIInputPortCreate(
    MIDIClientRef client, const std::string& portName, MIDIReadProc readProc, void* refCon, MIDIPortRef* outPort)
{
    return Server().PortCreate(client, portName, true, readProc, refCon, outPort);
}

MIDIStatus MIDIOutputPortCreate(MIDIClientRef client, const std::string& portName, MIDIPortRef* outPort)
{
    // An output port only sends, so it has no read procedure or context to pass.
    return Server().PortCreate(client, portName, false, nullptr, nullptr, outPort);
}

MIDIStatus MIDIPortDispose(MIDIPortRef port) { return Server().PortDispose(port); }

MIDIStatus MIDIPortConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon)
{
    return Server().PortConnectSource(port, source, connRefCon);
}

MIDIStatus MIDIPortDisconnectSource(MIDIPortRef port, MIDIEndpointRef source)
{
    return Server().PortDisconnectSource(port, source);
}

MIDIStatus MIDISourceCreate(MIDIClientRef client, const std::string& name, MIDIEndpointRef* outSource)
{
    return Server().VirtualCreate(client, name, true, nullptr, nullptr, outSource);
}

MIDIStatus MIDIDestinationCreate(
    MIDIClientRef client, const std::string& name, MIDIReadProc readProc, void* refCon, MIDIEndpointRef* outDest)
{
    return Server().VirtualCreate(client, name, false, readProc, refCon, outDest);
}

MIDIStatus MIDIEndpointDispose(MIDIEndpointRef endpoint) { return Server().EndpointDispose(endpoint); }

ItemCount MIDIGetNumberOfSources() { return Server().NumberOf(true); }
MIDIEndpointRef MIDIGetSource(ItemCount index) { return Server().EndpointAt(true, index); }
ItemCount MIDIGetNumberOfDestinations() { return Server().NumberOf(false); }
MIDIEndpointRef MIDIGetDestination(ItemCount index) { return Server().EndpointAt(false, index); }

MIDIStatus MIDIEndpointGetEntity(MIDIEndpointRef endpoint, MIDIEntityRef* outEntity)
{
    // The source type is passed for a destination too, since the endpoint's kind is not looked up
    // here.
    return Server().Parent(endpoint, kMIDIObjectType_Source, outEntity);
}

MIDIStatus MIDIEntityGetDevice(MIDIEntityRef entity, MIDIDeviceRef* outDevice)
{
    return Server().Parent(entity, kMIDIObjectType_Entity, outDevice);
}

MIDIStatus MIDIObjectFindByUniqueID(MIDIUniqueID id, MIDIObjectRef* outObject, MIDIObjectType* outType)
{
    return Server().FindByUniqueID(id, outObject, outType);
}

MIDIStatus MIDIObjectGetIntegerProperty(MIDIObjectRef object, MIDIPropertyID property, std::int32_t* outValue)
{
    return Server().GetInteger(object, property, outValue);
}

MIDIStatus MIDIObjectSetIntegerProperty(MIDIObjectRef object, MIDIPropertyID property, std::int32_t value)
{
    return Server().SetInteger(object, property, value);
}

MIDIStatus MIDIObjectGetStringProperty(MIDIObjectRef object, MIDIPropertyID property, std::string* outValue)
{
    return Server().GetString(object, property, outValue);
}

MIDIStatus MIDIObjectGetDataProperty(MIDIObjectRef object, MIDIPropertyID property, std::vector<MIDIUniqueID>* outValue)
{
    return Server().GetIDList(object, property, outValue);
}

MIDIStatus MIDISend(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* packets)
{
    return Server().Send(port, destination, packets);
}

MIDIStatus MIDIReceived(MIDIEndpointRef source, const MIDIPacketList* packets)
{
    return Server().Received(source, packets);
}

MIDIStatus MIDIFlushOutput(MIDIEndpointRef destination) { return Server().Flush(destination); }

MIDITimeStamp MIDIGetCurrentHostTime() { return Server().Now(); }

bool MIDIInputWaiting() { return Server().InputWaiting(); }

MIDITimeStamp MIDIInputHeardUntil() { return Server().InputHeardUntil(); }
MIDITimeStamp MIDIInputHeldBetween(MIDITimeStamp from, MIDITimeStamp to) { return Server().InputHeldBetween(from, to); }
bool MIDISoundSecondsAt(MIDITimeStamp time, double* seconds) { return Server().SoundSecondsAt(time, seconds); }

MIDIStatus MIDISetSoundClock(MIDISoundClock clock, void* context) { return Server().SetSoundClock(clock, context); }

MIDIPacket* MIDIPacketListInit(MIDIPacketList* list)
{
    // Only the count is written, so the returned slot holds no valid packet until the first Add.
    list->numPackets = 0;
    return list->packet;
}

MIDIPacket* MIDIPacketListAdd(MIDIPacketList* list, ByteCount listSize, MIDIPacket* current, MIDITimeStamp time,
    ByteCount length, const Byte* data)
{
    // The length field has 16 bits, so a longer packet could not record its size.
    if (!list || !current || length > 0xFFFF)
        return nullptr;
    auto* base = reinterpret_cast<Byte*>(list);
    auto* packet = current;
    // In an empty list current is itself the free slot; otherwise its length gives the next one,
    // so current must be the last packet or later ones are overwritten.
    if (list->numPackets > 0)
        packet = const_cast<MIDIPacket*>(MIDIPacketNext(current));
    auto* start = reinterpret_cast<Byte*>(packet);
    // Checked before anything is written, so a refused packet leaves the list as it was. The
    // padding after the data is not counted: a second 3-byte packet starts at offset 24 and needs
    // 24 + 10 + 3 = 37 bytes.
    if (start < base || ByteCount(start - base) + kMIDIPacketHeaderSize + length > listSize)
        return nullptr;
    packet->timeStamp = time;
    packet->length = static_cast<std::uint16_t>(length);
    // Data may be null when length is 0.
    if (length)
        std::memcpy(start + kMIDIPacketHeaderSize, data, length);
    ++list->numPackets;
    return packet;
}

const MIDIPacket* MIDIPacketNext(const MIDIPacket* packet)
{
    const auto* start = reinterpret_cast<const Byte*>(packet);
    // Nothing here knows where the list ends; the caller must stop after numPackets packets.
    return reinterpret_cast<const MIDIPacket*>(start + AlignedPacketSize(packet->length));
}

ByteCount MIDIPacketListSizeFor(const std::vector<ByteCount>& packetLengths)
{
    ByteCount size = kMIDIPacketListHeaderSize;
    // The last packet is rounded up as well, so two 3-byte packets give 8 + 16 + 16 = 40, slightly
    // more than Add requires.
    for (ByteCount length : packetLengths)
        size += AlignedPacketSize(length);
    return size;
}
