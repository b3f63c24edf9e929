#pragma once
// A sound file's samples for the benchmarks' output checks, read with libsndfile.
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace benchsupport {

// A sound file's samples as floats, interleaved; false when it cannot be read.
inline bool readSoundFile(
    const std::filesystem::path& path, std::vector<float>& interleaved, int& channels, double& rate)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    interleaved.assign(std::size_t(info.frames) * std::size_t(info.channels), 0.0f);
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    channels = info.channels;
    rate = info.samplerate;
    return read == info.frames;
}

// The first channel of interleaved samples.
inline std::vector<float> firstChannel(const std::vector<float>& interleaved, int channels)
{
    std::vector<float> mono(interleaved.size() / std::size_t(std::max(channels, 1)));
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = interleaved[i * std::size_t(channels)];
    return mono;
}

} // namespace benchsupport
