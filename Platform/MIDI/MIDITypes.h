#pragma once
// Scalar types, object kinds, properties, packet lists and status codes of the
// MIDI services. A packet list is a count, then packets of a time stamp, a
// length and that many bytes, each packet starting on an eight-byte boundary
// (so that its time stamp is aligned).
#include <cstddef>
#include <cstdint>
#include <string_view>

using Byte = std::uint8_t;
using ByteCount = std::size_t;
using ItemCount = std::size_t;
using MIDIObjectRef = std::uint32_t;
using MIDIClientRef = MIDIObjectRef;
using MIDIPortRef = MIDIObjectRef;
using MIDIDeviceRef = MIDIObjectRef;
using MIDIEntityRef = MIDIObjectRef;
using MIDIEndpointRef = MIDIObjectRef;
using MIDIUniqueID = std::int32_t;
// Host time: nanoseconds of the monotonic clock (a test's clock under the loopback).
using MIDITimeStamp = std::uint64_t;

// A time stamp may instead give a time of the sound this process plays (MIDISoundTime, seconds on the
// sound's own clock, as MIDISetSoundClock reads it): where the MIDI services run on the sound server's
// cycles, such a message leaves with the sound of that time, however the server's cycles ran against
// the host clock; where they do not, it leaves at once. It stays one up to where it leaves.
inline constexpr MIDITimeStamp kMIDISoundTimeFlag = MIDITimeStamp(1) << 63;
inline MIDITimeStamp MIDISoundTime(double seconds)
{
    const double nanoseconds = seconds * 1e9;
    return kMIDISoundTimeFlag | (nanoseconds > 0 ? MIDITimeStamp(nanoseconds + 0.5) & ~kMIDISoundTimeFlag : 0);
}
constexpr bool MIDIIsSoundTime(MIDITimeStamp time) { return (time & kMIDISoundTimeFlag) != 0; }
constexpr double MIDISoundTimeSeconds(MIDITimeStamp time) { return double(time & ~kMIDISoundTimeFlag) / 1e9; }

// Where the sound this process plays has got to: seconds, the time at which its latest buffer begins,
// and the sound server's cycle that buffer plays in, as the server's count of frames at the cycle's
// start: the same number for every client of the server in that cycle, so that a client of the same
// server (the MIDI services) knows exactly whether the sound's buffer for its own cycle has been rendered
// yet, in whatever order the server runs the two. Negative seconds: the sound has not started, and
// messages stamped on its clock wait for it.
struct MIDISoundPosition {
    // What cycleFrame says: nothing (the sound is not played in a server's cycles); the cycle the buffer
    // was rendered for; or, for a first buffer not rendered yet, the earliest cycle it can play in.
    enum class Cycle : std::uint8_t { kUnknown, kRenderedFor, kNotBefore };
    double seconds = 0;
    Cycle cycle = Cycle::kUnknown;
    std::uint32_t cycleFrame = 0;
};
// Read on the MIDI thread once a cycle; must not block, allocate or lock.
using MIDISoundClock = MIDISoundPosition (*)(void* context);

using MIDIStatus = std::int32_t;

enum MIDIObjectType : std::int32_t {
    kMIDIObjectType_Other = -1,
    kMIDIObjectType_Device = 0,
    kMIDIObjectType_Entity = 1,
    kMIDIObjectType_Source = 2,
    kMIDIObjectType_Destination = 3,
    kMIDIObjectType_ExternalDevice = 0x10,
    kMIDIObjectType_ExternalEntity = 0x11,
    kMIDIObjectType_ExternalSource = 0x12,
    kMIDIObjectType_ExternalDestination = 0x13,
};

using MIDIPropertyID = std::string_view;
inline constexpr MIDIPropertyID kMIDIPropertyName = "name";
// Integer; never 0 or -1 for an object that exists.
inline constexpr MIDIPropertyID kMIDIPropertyUniqueID = "uniqueID";
// Integer; 1 keeps a virtual endpoint out of the listings and gives other programs no port for it (this
// process still finds it by its unique ID).
inline constexpr MIDIPropertyID kMIDIPropertyPrivate = "private";
// Data: the unique IDs of the outside devices' endpoints cabled to an endpoint.
inline constexpr MIDIPropertyID kMIDIPropertyConnectionUniqueID = "connUniqueID";

inline constexpr MIDIStatus kMIDINoErr = 0;
inline constexpr MIDIStatus kMIDIParamErr = -50;
inline constexpr MIDIStatus kMIDIInvalidClient = -10830;
inline constexpr MIDIStatus kMIDIInvalidPort = -10831;
inline constexpr MIDIStatus kMIDIWrongEndpointType = -10832;
inline constexpr MIDIStatus kMIDINoConnection = -10833;
inline constexpr MIDIStatus kMIDIUnknownEndpoint = -10834;
inline constexpr MIDIStatus kMIDIUnknownProperty = -10835;
inline constexpr MIDIStatus kMIDIWrongPropertyType = -10836;
inline constexpr MIDIStatus kMIDIMessageSendErr = -10838;
inline constexpr MIDIStatus kMIDIServerStartErr = -10839;
inline constexpr MIDIStatus kMIDIObjectNotFound = -10842;

// The one notification: the machine's MIDI set-up changed (endpoints came or went).
inline constexpr std::int32_t kMIDIMsgSetupChanged = 1;

struct MIDINotification {
    std::int32_t messageID;
    std::uint32_t messageSize;
};

struct MIDIPacket {
    MIDITimeStamp timeStamp;
    std::uint16_t length;
    // Nominal size: a packet inside a larger list may hold more; reach the bytes through a pointer.
    Byte data[256];
};

struct MIDIPacketList {
    std::uint32_t numPackets;
    MIDIPacket packet[1];
};

// Bytes in front of a packet's data.
inline constexpr ByteCount kMIDIPacketHeaderSize = offsetof(MIDIPacket, data);
// Bytes in front of a packet list's first packet.
inline constexpr ByteCount kMIDIPacketListHeaderSize = offsetof(MIDIPacketList, packet);

// Called on the MIDI thread. readProcRefCon is the port's or destination's context,
// srcConnRefCon the context the source was connected with (null for a destination).
using MIDIReadProc = void (*)(const MIDIPacketList* packets, void* readProcRefCon, void* srcConnRefCon);
// Called on the MIDI thread.
using MIDINotifyProc = void (*)(const MIDINotification* message, void* refCon);
