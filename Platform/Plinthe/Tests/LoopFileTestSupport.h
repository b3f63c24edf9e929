#pragma once
// Helpers of the loop-file tests: running the peer tools and reading files
// with libsndfile as the independent reference.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Plinthe/Formats/FormatInfo.h"

namespace looptest {

// Runs a shell command made of our own fixed words and temporary paths; true on exit status 0.
bool run(const std::string& command);
// Quotes a path for the shell.
std::string quoted(const std::filesystem::path& path);
bool haveTool(const char* name);

struct ReferenceAudio {
    int channels = 0;
    int rate = 0;
    std::vector<std::int32_t> ints; // left-justified 32-bit
    std::vector<double> doubles;
};
// Reads every frame with libsndfile; throws std::runtime_error when it cannot.
ReferenceAudio readWithLibsndfile(const std::filesystem::path& path);

// Every sample of the file through our parser and sample data, as left-justified
// 32-bit integers or as doubles (for float files).
struct OurAudio {
    loop::FormatInfo format;
    std::vector<std::int32_t> ints;
    std::vector<double> doubles;
};
OurAudio readWithPlinthe(const std::filesystem::path& path);

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path);

// Writes a 16-bit stereo AIFF file of the given frames through our writer.
void writeAIFF(
    const std::filesystem::path& path, const std::vector<std::int16_t>& interleaved, double rate, int channels);

} // namespace looptest
