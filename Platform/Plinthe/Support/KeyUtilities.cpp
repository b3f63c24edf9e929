#include "Plinthe/Support/KeyUtilities.h"

#include <cmath>

std::int32_t calculateKeyShift(std::int32_t midiRootNote, std::int32_t key)
{
    // 64-bit so that any pair of notes stays in range.
    std::int64_t shift = (static_cast<std::int64_t>(key) - midiRootNote) % 12;
    if (shift < 0)
        shift += 12;
    // Shift by at most half an octave, down when that is nearer.
    if (shift > 5)
        shift -= 12;
    return static_cast<std::int32_t>(shift);
}

float semitonesToPitch(float semitones) { return std::pow(2.0f, semitones / 12.0f); }

std::int32_t convertModelsKeyToMidiNote(std::int32_t key)
{
    if (key < 0 || key > 11)
        return 0;
    return key < 3 ? 57 + key : 45 + key;
}
