#pragma once
// What a search asks of a file besides its keywords.
#include <cstdint>

namespace tagging {

struct TimeSignature {
    std::int16_t top = 4;
    std::int16_t bottom = 4;
};

} // namespace tagging

namespace loop {

struct SearchFilters {
    // Kinds of keyTypeFilter, after the scale types of the tag record.
    enum : std::int16_t { kAnyKey = 0, kMinorKey = 1, kMajorKey = 2, kNeitherKey = 3, kBothKeys = 4 };

    // Loops must have this time signature; one-shots have none and always pass.
    tagging::TimeSignature timeSignatureFilter;
    // Minor and major keep loops good for both as well; another value than 0 to 4 keeps every file.
    std::int16_t keyTypeFilter = kAnyKey;
};

} // namespace loop
