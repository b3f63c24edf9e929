/*
 * Sends single MIDI messages and opens or closes the subsystem for C callers, keeping no state
 * here. A send builds a router on the stack, gives it one destination looked up at that moment and
 * hands the message over.
 */
#include "Middleman/MIDIExports.h"

#include "Middleman/CMIDIRouter.h"
#include "Middleman/CMIDISubsystem.h"

namespace {

// A router holding the first destination of the last listing (none before a listing).
void FirstListedDestination(CMIDIRouter& router)
{
    // Asking with true means that a send before OpenMidi brings up the subsystem itself, with
    // virtual endpoints.
    router.addDest(CMIDISubsystem::getInstance(true)->getIDFromIndex(1));
}

} // namespace

extern "C" {

void OpenMidi(void*) { CMIDISubsystem::getInstance(true); }

void OpenNullMidi() { CMIDISubsystem::getInstance(false); }

void CloseMidi() { CMIDISubsystem::freeInstance(); }

void MidiOut(int status, int data1, int data2) { MidiOutTimed(0, status, data1, data2); }

void MidiOutTimed(std::uint64_t timeStamp, int status, int data1, int data2)
{
    CMIDIRouter router;
    FirstListedDestination(router);
    router.sendMIDI(timeStamp, std::uint8_t(status), std::uint8_t(data1), std::uint8_t(data2));
}

void MidiOutX(const unsigned char* bytes, int length)
{
    CMIDIRouter router;
    FirstListedDestination(router);
    router.sendMIDI(0, bytes, length);
}
}
