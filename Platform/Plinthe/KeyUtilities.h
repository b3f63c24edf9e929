#pragma once
// Pitch helpers for playing a loop in the song's key.
#include <cstdint>

// Semitones from a source's MIDI root note to the song key (0 = C ... 11 = B),
// taking the nearer direction: the result lies in -6..5.
std::int32_t calculateKeyShift(std::int32_t midiRootNote, std::int32_t key);

// Playback-rate ratio of a transposition: 2^(semitones / 12).
float semitonesToPitch(float semitones);
