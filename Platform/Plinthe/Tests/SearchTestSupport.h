#pragma once
// Loop files with chosen tags for the search-index tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Plinthe/Formats/BasicTaggingChunk.h"

namespace searchtest {

struct LoopTags {
    bool tagged = true; // false: a plain AIFF file without any of our chunks
    std::string category = "Drums";
    std::string instrument = "Kick";
    std::string genre = "Funk";
    std::vector<std::string> descriptors;
    std::uint32_t beats = 8;
    std::int16_t key = 48; // C; -1 for none
    std::int16_t scale = 2; // major
    std::int16_t top = 4, bottom = 4;
    std::int16_t fileType = tagging::kFileTypeLoop;
    double seconds = 4.0; // with 8 beats: 120 beats per minute
    bool transients = true;
};

// A mono 16-bit AIFF file of clicks at 8000 frames a second with the tags, made through our
// writer; its folders are made first.
void writeLoop(const std::filesystem::path& path, const LoopTags& tags);

// Scribbles over the pages of the index's file records, leaving its list of folders readable: the
// index is damaged, and made anew from the folders it still names when it is next opened.
void damageFileRecords(const std::filesystem::path& index);

// The folder's files that a search found, as paths relative to the folder, sorted.
std::vector<std::string> relativePaths(const std::vector<std::string>& paths, const std::filesystem::path& folder);

} // namespace searchtest
