#pragma once
// Pitch helpers for playing a loop in the song's key.
#include <cstdint>

// Semitones from a source's MIDI root note to a key given as a MIDI note (only
// its pitch class counts), taking the nearer direction: the result lies in -6..5.
std::int32_t calculateKeyShift(std::int32_t midiRootNote, std::int32_t key);

// Playback-rate ratio of a transposition: 2^(semitones / 12).
float semitonesToPitch(float semitones);

// The MIDI note of a song key as the song stores it: 0 is A (57), 1 A# (58),
// 2 B (59), 3 C (48) and so on up to 11, G# (56); 12 (no key) and anything
// else give 0.
std::int32_t convertModelsKeyToMidiNote(std::int32_t key);
