#pragma once
// What the index keeps of one loop file.
#include <cstdint>
#include <string>
#include <vector>

#include "Plinthe/Search/CFileIndexInfo.h"
#include "Plinthe/Search/SearchKey.h"

namespace loop {

struct IndexedFile {
    // What tells a changed file from the one indexed: a rewrite changes at least one of these.
    struct Stamp {
        std::int64_t modified = 0; // nanoseconds
        std::int64_t size = 0;
        std::int64_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };

    std::string path; // as the file system spells it
    std::string name; // the last component as UTF-8, for the name filter
    Stamp stamp;
    AdditionalFileInfo info;
    std::int16_t timeSignatureTop = 4;
    std::int16_t timeSignatureBottom = 4;
    std::int16_t scaleType = 0; // of the tag record: 1 minor, 2 major, 3 neither, 4 both; 0 untagged
    std::vector<SearchKeyInfo> keywords;

    bool isOneShot() const { return !(info.tempo >= 0.0f); }
};

} // namespace loop
