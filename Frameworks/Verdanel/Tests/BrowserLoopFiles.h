#pragma once
// Loop files for the browser's tests: tagged AIFF files of short bursts, one at the start of every
// beat, with silence between, so that the onsets of what plays can be told apart.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace browsertest {

// Writes a mono 16-bit AIFF loop of clicks, one at the start of every beat (or at the frames of
// `clicks` when given), at the rate, tagged
// with the beats (0: untagged), key (48 to 59, -1 none), key type and file type; instrument and
// genre texts when given.
struct ClickLoop {
    double rate = 44100.0;
    double seconds = 2.0;
    std::uint32_t beats = 4;
    bool tagged = true;
    std::int16_t key = 48;
    std::int16_t keyType = 2;
    std::int16_t fileType = 1;
    std::int16_t top = 4, bottom = 4;
    std::string category {}, instrument {}, genre {};
    std::vector<std::uint32_t> transients {};
    std::vector<std::uint32_t> clicks {};
    std::string author {}, copyright {};
    std::uint16_t channels = 1;
};
void writeClickLoop(const std::filesystem::path& path, const ClickLoop& loop);

} // namespace browsertest
