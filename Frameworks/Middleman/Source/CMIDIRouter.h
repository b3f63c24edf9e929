#pragma once
// A list of MIDI destinations, chosen by unique ID, to which time-stamped
// messages are sent through the MIDI subsystem's output port. Newest first.
// What is meant for the subsystem's private destination leaves through its
// sync source at once, on the sender's thread: a flush and a stop that follow
// it then reach the sync source in the order they were made.
#include <cstdint>
#include <forward_list>

#include "MIDI/MIDITypes.h"

class CMIDIRouter {
public:
    // Room for one packet list; a longer byte string is not sent.
    static constexpr std::size_t kPacketListSize = 1024;

    CMIDIRouter() = default;
    CMIDIRouter(const CMIDIRouter&) = delete;
    CMIDIRouter& operator=(const CMIDIRouter&) = delete;

    // Adds the endpoint with this unique ID; nothing when it is there already or resolves to nothing.
    void addDest(long uniqueID);
    void removeDest(long uniqueID);
    bool hasDest(long uniqueID) const;
    // One message of 1 to 3 bytes (its length from the status byte) at the time stamp (0: now).
    void sendMIDI(std::uint64_t timeStamp, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // A byte string (system exclusive) as one packet at the time stamp (0: now).
    void sendMIDI(std::uint64_t timeStamp, const std::uint8_t* bytes, int length);
    // Drops what was scheduled for the destinations and has not left.
    void flush();

    // Bytes of a message by its status byte: 0 for system exclusive, which goes as a byte string.
    static int messageLength(std::uint8_t status);

private:
    struct Node {
        MIDIEndpointRef endpoint;
        std::int32_t uniqueID;
        bool throughSyncSource;
    };
    void send(std::uint64_t timeStamp, const std::uint8_t* bytes, std::size_t length);

    std::forward_list<Node> m_destinations;
};
