#pragma once
// The offline export as the product makes it, for the export benchmark and its
// stand-alone program: loop files played as unstretched looping tracks of one
// engine at unity gain, pulled by hand and recorded by the master recorder as
// 16-bit big-endian stereo into an AIFF file.
#include <filesystem>
#include <string>
#include <vector>

namespace exportbench {

constexpr double kRate = 44100.0;

// Mixes `seconds` of the files into `output`; answers an empty text, or what went wrong.
std::string exportMix(
    const std::vector<std::filesystem::path>& files, int seconds, const std::filesystem::path& output);

} // namespace exportbench
