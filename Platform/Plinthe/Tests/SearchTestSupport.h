#pragma once
// Loop files with chosen tags for the search-index tests.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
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

// Runs SQL on the index as another program (or a careless hand) would; throws when it fails.
void changeIndex(const std::filesystem::path& index, const std::string& sql);

// The folder's files that a search found, as paths relative to the folder, sorted.
std::vector<std::string> relativePaths(const std::vector<std::string>& paths, const std::filesystem::path& folder);

// Holds the index's worker before it writes each batch of a folder's reading, until released: a
// reading kept under way for as long as a test looks at it. Set while it lives.
class HeldReading {
public:
    HeldReading();
    ~HeldReading();
    HeldReading(const HeldReading&) = delete;
    HeldReading& operator=(const HeldReading&) = delete;
    // True once the worker waits here (false after a minute).
    bool waitUntilHeld();
    // Lets the worker go on, now and at every later batch.
    void release();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false, m_released = false;
};

} // namespace searchtest
