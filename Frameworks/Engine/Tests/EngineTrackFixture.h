#pragma once
// Engines, tracks and sections for the engine track's tests: loops in memory
// (silent, but with the kind and mode a test asks for) and loop files whose
// every sample holds one value, so a rendered block tells which file played.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Document/CAudioSection.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineTrack.h"
#include "TestSupport/TemporaryDirectory.h"

namespace enginetest {

constexpr double kRate = 44100.0;
constexpr std::uint32_t kBlockFrames = 512;

// A section of an in-memory source of that kind, in that mode.
loop::CAudioSectionRef memorySection(std::int32_t kind, std::uint8_t mode);
// A 16-bit stereo WAVE file of frames samples that all hold value (−1..1).
void writeConstantWave(const std::filesystem::path& path, std::uint32_t frames, float value);
// A section of the file in that mode; the file is read at once.
loop::CAudioSectionRef fileSection(const std::filesystem::path& path, std::uint8_t mode);

// Two channels of one block for the render entry.
struct StereoBlock {
    std::vector<float> left = std::vector<float>(kBlockFrames);
    std::vector<float> right = std::vector<float>(kBlockFrames);
    float* channels[2] = { left.data(), right.data() };
};

// Renders one block of the track at the sample time through its render entry, as the mixer would.
OSStatus renderBlock(loop::CEngineTrack& track, double sampleTime, StereoBlock& block);

// Pulls one block of the engine's mix, interleaved stereo, into block (resized to a block when empty),
// as an output device would; time moves on and frames tells how many frames came.
OSStatus pullMixBlock(loop::CEngine& engine, std::vector<float>& block, double& time, UInt32& frames);

// Forgets the staged switch, as the render entry does once it took it.
void takeStagedSwitch(loop::CEngineTrack& track);

} // namespace enginetest
