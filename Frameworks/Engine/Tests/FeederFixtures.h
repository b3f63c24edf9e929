#pragma once
// Loop files for the feeder tests whose every sample tells which frame it is,
// so that each rendered frame can be traced back to its source frame, and a
// source whose sample data can pretend not to be loaded yet.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Document/CAudioSection.h"
#include "Plinthe/Sources/IAudioSource.h"

namespace feedertest {

enum class SampleKind { Int16, Int24, Float32 };

// The frames of one render in the feeder tests.
constexpr std::uint32_t kBlock = 512;

// Two channels to render into, filled with 7 so that untouched samples show.
struct Block {
    explicit Block(unsigned long frames = kBlock)
        : left(frames, 7.0f)
        , right(frames, 7.0f)
    {
    }
    std::vector<float> left;
    std::vector<float> right;
    float* channels[2] = { left.data(), right.data() };
};

// Frame f holds (f % 8192) / 32768 on the left and the negated value on the
// right, so integer and float files decode to the same floats.
float encodedSample(std::int64_t frame, int channel);
// The frame a decoded left sample stands for (modulo 8192).
std::int64_t decodedFrame(float left);

// A WAVE file of frames frames with the encoding above.
void writeEncodedWave(
    const std::filesystem::path& path, std::uint32_t frames, int channels, SampleKind kind, double rate = 44100.0);

// The file data's loaded answers can be switched off; everything else is the file's own.
struct LoadSwitch {
    std::atomic<bool> loaded { true };
};

// A section over the file; with a switch, the sample data answers "not loaded" while it is off.
loop::CAudioSectionRef fileSection(const std::filesystem::path& path, LoadSwitch* loadSwitch = nullptr);

} // namespace feedertest
