#pragma once
// Reads what the index keeps of a loop file through the loop-file parser: the tags, the tempo
// its beats and length give, and its keywords.
#include <optional>
#include <string>
#include <string_view>

#include "Plinthe/Search/IndexedFile.h"

namespace loop {

class CSearchVocabulary;

class CIndexedFileReader {
public:
    // Untagged files longer than this are taken for one-shots: estimating their beats would read
    // minutes of audio for a guess.
    static constexpr double kLongestEstimatedLoopSeconds = 60.0;

    // Names the index looks at (AIFF, AIFF-C and WAVE, in any case).
    static bool isLoopFileName(std::string_view name);

    // Nothing for a file that is not a loop file the parser can read.
    static std::optional<IndexedFile> read(const std::string& path, std::string_view pathBelowRoot,
        const IndexedFile::Stamp& stamp, const CSearchVocabulary& vocabulary);
};

} // namespace loop
