#pragma once
// The MIDI services: clients with input and output ports, the machine's
// sources and destinations, virtual endpoints of this process, time-stamped
// sends and receiving. Sends are scheduled by host time (0: now) and leave at
// their time; MIDIFlushOutput drops what has not left yet. Read and notify
// procedures run on the MIDI thread, never two at once.
//
// TESSARYN_MIDI_BACKEND picks what stands behind them: "alsa" (the ALSA
// sequencer), "jack" (a JACK server), "rtmidi-jack" (JACK through the RtMidi
// library, with period-quantised time stamps) or "loopback" (this process
// only). Unset, the ALSA sequencer is used where it opens, else a running
// JACK server, else the loopback. Tests install their own backend with
// MIDIServer::Shared().SetBackend before the first client.
#include <string>
#include <vector>

#include "MIDI/MIDITypes.h"

MIDIStatus MIDIClientCreate(
    const std::string& name, MIDINotifyProc notifyProc, void* notifyRefCon, MIDIClientRef* outClient);
// Disposes of the client's ports and endpoints as well; waits for a read or notify procedure that runs.
MIDIStatus MIDIClientDispose(MIDIClientRef client);

MIDIStatus MIDIInputPortCreate(
    MIDIClientRef client, const std::string& portName, MIDIReadProc readProc, void* refCon, MIDIPortRef* outPort);
MIDIStatus MIDIOutputPortCreate(MIDIClientRef client, const std::string& portName, MIDIPortRef* outPort);
MIDIStatus MIDIPortDispose(MIDIPortRef port);
MIDIStatus MIDIPortConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon);
MIDIStatus MIDIPortDisconnectSource(MIDIPortRef port, MIDIEndpointRef source);

// Virtual endpoints: this process's own, seen by other programs as a source and a destination.
MIDIStatus MIDISourceCreate(MIDIClientRef client, const std::string& name, MIDIEndpointRef* outSource);
MIDIStatus MIDIDestinationCreate(
    MIDIClientRef client, const std::string& name, MIDIReadProc readProc, void* refCon, MIDIEndpointRef* outDest);
MIDIStatus MIDIEndpointDispose(MIDIEndpointRef endpoint);

// The listings leave out private endpoints.
ItemCount MIDIGetNumberOfSources();
// 0 for an index out of range.
MIDIEndpointRef MIDIGetSource(ItemCount index);
ItemCount MIDIGetNumberOfDestinations();
MIDIEndpointRef MIDIGetDestination(ItemCount index);
MIDIStatus MIDIEndpointGetEntity(MIDIEndpointRef endpoint, MIDIEntityRef* outEntity);
MIDIStatus MIDIEntityGetDevice(MIDIEntityRef entity, MIDIDeviceRef* outDevice);
MIDIStatus MIDIObjectFindByUniqueID(MIDIUniqueID id, MIDIObjectRef* outObject, MIDIObjectType* outType);

MIDIStatus MIDIObjectGetIntegerProperty(MIDIObjectRef object, MIDIPropertyID property, std::int32_t* outValue);
MIDIStatus MIDIObjectSetIntegerProperty(MIDIObjectRef object, MIDIPropertyID property, std::int32_t value);
MIDIStatus MIDIObjectGetStringProperty(MIDIObjectRef object, MIDIPropertyID property, std::string* outValue);
// The one data property, kMIDIPropertyConnectionUniqueID, is a list of unique IDs.
MIDIStatus MIDIObjectGetDataProperty(
    MIDIObjectRef object, MIDIPropertyID property, std::vector<MIDIUniqueID>* outValue);

// Each packet leaves at its time stamp (0 or a past time: at once).
MIDIStatus MIDISend(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* packets);
// Emits packets from one of this process's virtual sources, each at its time stamp.
MIDIStatus MIDIReceived(MIDIEndpointRef source, const MIDIPacketList* packets);
// Drops what was sent to the destination (or emitted from a virtual source of this process) and has not left
// yet; 0 flushes them all.
MIDIStatus MIDIFlushOutput(MIDIEndpointRef destination);

// Now, on the clock of the time stamps.
MIDITimeStamp MIDIGetCurrentHostTime();
// Whether messages the sources sent are still on their way to the input ports' read procedures: a MIDI thread
// that a loaded machine holds up has them waiting.
bool MIDIInputWaiting();
// The time up to which the sources have been heard: now, or, where the MIDI services hear them on a sound
// server's cycles, the end of the latest cycle whose messages were handed on towards the read procedures (a
// server that a loaded machine holds up has heard nothing since). A source silent since a message stamped
// well before this time was silent that long.
MIDITimeStamp MIDIInputHeardUntil();
// How much of the span between two times the sources could not be heard because the sound server the MIDI
// services hear them on ran no cycle (a loaded machine held it still): a source was silent for the span
// less this. 0 where the MIDI services hear sources directly.
MIDITimeStamp MIDIInputHeldBetween(MIDITimeStamp from, MIDITimeStamp to);
// Where the sound set by MIDISetSoundClock was, in its seconds, at a time of the sound server's recent cycles
// (the time stamp of a message heard in one): so a message heard and the sound are placed on the server's
// own count of frames. False where the MIDI services do not run on a sound server's cycles, the time lies
// outside the last few seconds of them, or the sound was not known then.
bool MIDISoundSecondsAt(MIDITimeStamp time, double* seconds);
// The clock of the sound this process plays, by which sends stamped with MIDISoundTime leave; null
// sets none. Answers kMIDIObjectNotFound where the MIDI services do not run on the sound server's cycles
// (then such stamps leave at once). Returns once the clock it replaces is no longer read.
MIDIStatus MIDISetSoundClock(MIDISoundClock clock, void* context);

MIDIPacket* MIDIPacketListInit(MIDIPacketList* list);
// Adds a packet after current (the result of Init or the last Add) and answers it, or null
// when it does not fit within listSize bytes or is longer than 65535 bytes.
MIDIPacket* MIDIPacketListAdd(MIDIPacketList* list, ByteCount listSize, MIDIPacket* current, MIDITimeStamp time,
    ByteCount length, const Byte* data);
const MIDIPacket* MIDIPacketNext(const MIDIPacket* packet);
// Bytes a list of these packet lengths needs.
ByteCount MIDIPacketListSizeFor(const std::vector<ByteCount>& packetLengths);
