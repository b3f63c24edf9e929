#pragma once
// The Middleman's exported MIDI functions: making and closing the MIDI
// subsystem, and single messages to the first destination of the last
// destination listing (the settings' choice of output).
#include <cstdint>

extern "C" {

// The subsystem with its virtual endpoints, unless one exists (in whatever form); the owner is not used.
void OpenMidi(void* owner);
// The subsystem without virtual endpoints (and without source connections until the set-up changes),
// unless one exists.
void OpenNullMidi();
void CloseMidi();
// MidiOutTimed now.
void MidiOut(int status, int data1, int data2);
// A message of 1 to 3 bytes (by its status) at the host time (0: now).
void MidiOutTimed(std::uint64_t timeStamp, int status, int data1, int data2);
// A byte string now.
void MidiOutX(const unsigned char* bytes, int length);
}
