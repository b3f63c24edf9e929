#pragma once
// Finds the attacks of a loop: a spectral-flux onset detector whose threshold
// follows the sensitivity, with each onset moved onto the sample where the
// attack's energy rises steepest. Optionally forces a slice on every 1/n note.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace loop {

class CTransientDetector {
public:
    // Onset positions in frames, ascending. sensitivity: 0 (only the strongest
    // attacks) to 100 (every small change).
    static std::vector<std::uint32_t> detect(
        const float* mono, std::size_t frames, double sampleRate, float sensitivity);

    // One slice per 1/division note over beats beats: each grid point takes the
    // nearest onset within a quarter of the grid step, or stays on the grid.
    static std::vector<std::uint32_t> forceDivisions(
        const std::vector<std::uint32_t>& onsets, std::size_t frames, std::uint32_t beats, int division);

    // Whether detection may use the processor's widest vector registers (the default); the results are
    // the same either way, which the tests check.
    static void setWidestVectorsEnabled(bool enabled);

    // A plausible number of beats for an untagged loop: the count whose tempo
    // lies in 80 to 160 BPM and whose sixteenth grid best fits the onsets.
    static std::uint32_t estimateBeats(const std::vector<std::uint32_t>& onsets, std::size_t frames, double sampleRate);
};

} // namespace loop
