#pragma once
// What the scenario tests of the whole engine share: loop files written with
// libsndfile, sections over them, and the master recorder's output collected.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Audio/CoreAudioTypes.h"
#include "Document/CAudioSection.h"

namespace enginescenario {

struct FileLayout {
    int format; // container and sample type, as libsndfile names them
    int channels;
    double rate;
    const char* extension;
};

// Writes seconds of the signal; a mono file holds the left channel.
void writeFile(
    const std::filesystem::path& path, const FileLayout& layout, double seconds, double (*signal)(double, int));

loop::CAudioSectionRef fileSection(const std::filesystem::path& path, std::uint8_t mode, double beats);

// Collects the recorder's 24-bit big-endian stereo frames as floats.
struct Recording {
    std::vector<float> left, right;
    std::vector<std::uint8_t> pending;

    // The format the recorder is asked for.
    static AudioStreamBasicDescription format(double rate);
    static void receive(void* context, const void* data, SInt32 byteCount);
    static float decode(const std::uint8_t* b);
};

} // namespace enginescenario
