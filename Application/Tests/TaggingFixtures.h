#pragma once
// Loop files made by the tests: AIFF files with every tag written through the loop-media
// writer, and plain WAV files, both holding a click on every eighth note of a 120 BPM bar.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Foundation/Ref.h"
#include "Plinthe/Formats/IFileParser.h"

class AudioSource;
class ZTDocument;
class ZTTaggerSettings;

namespace tagtest {

struct Tags {
    loop::IFileParser::FileInformation information;
    std::int16_t key = -1;
    std::int16_t scale = 3;
    std::int16_t fileType = 1;
    std::uint32_t beats = 4;
    std::int16_t top = 4;
    std::int16_t bottom = 4;
    std::string category;
    std::string instrument;
    std::string genre;
    std::vector<std::string> descriptors;
    std::vector<std::pair<std::uint32_t, std::int16_t>> transients; // position, type
    std::int16_t division = 0;
    float percentage = 50.0f;
    // Mono 16-bit audio at kRate; empty: clicks().
    std::vector<std::int16_t> samples;
};

constexpr double kRate = 44100.0;
constexpr std::size_t kFrames = 88200; // two seconds: four beats at 120 BPM

// Mono 16-bit clicks on every eighth note, the off-beats quieter.
std::vector<std::int16_t> clicks();
void writeAIFF(const std::filesystem::path& path, const Tags& tags);
void writeWAV(const std::filesystem::path& path, std::uint16_t channels = 1);
// An untagged mono 16-bit AIFF file as other programs write them, with a chunk of theirs (an
// instrument chunk) between COMM and SSND.
void writePlainAIFF(const std::filesystem::path& path, const std::vector<std::int16_t>& samples);
// kFrames of a sine at that frequency.
std::vector<std::int16_t> sine(double hertz);

// The file's source through the shared media manager; throws when it cannot be read.
foundation::Ref<AudioSource> load(const std::filesystem::path& path);
foundation::Ref<ZTTaggerSettings> tagger(ZTDocument& document, const std::filesystem::path& path);

} // namespace tagtest
