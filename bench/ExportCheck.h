#pragma once
// Whether an exported mix is the work it claims: its samples against a mix made here offline from the same
// 16-bit stereo WAV files, each looping from its start and summed at unity, clipped to 16 bits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace benchsupport {

namespace exportcheck {

inline std::vector<unsigned char> bytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline std::uint32_t readLE32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint32_t readBE32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The samples of a chunk-structured file's sound chunk: 16-bit, interleaved; false when there is none.
// WAV chunks are little-endian and padded to even sizes, AIFF ones big-endian, the samples after an offset.
inline bool shortsOf(const std::filesystem::path& path, bool aiff, std::vector<std::int16_t>& samples)
{
    const std::vector<unsigned char> bytes = bytesOf(path);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = aiff ? readBE32(&bytes[at + 4]) : readLE32(&bytes[at + 4]);
        const std::size_t body = at + 8;
        if (std::memcmp(&bytes[at], aiff ? "SSND" : "data", 4) == 0) {
            const std::size_t first = aiff ? body + 8 + readBE32(&bytes[body]) : body;
            const std::size_t end = std::min<std::size_t>(bytes.size(), body + size);
            samples.clear();
            for (std::size_t i = first; i + 1 < end; i += 2)
                samples.push_back(std::int16_t(aiff ? bytes[i] << 8 | bytes[i + 1] : bytes[i + 1] << 8 | bytes[i]));
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

} // namespace exportcheck

// What is wrong with `output`, a 16-bit stereo AIFF file that should hold `frames` frames of the files mixed:
// empty when every sample is the offline mix's to within one step. A mixer that clips as it adds (sox) is
// judged only where no sum along the way left the 16-bit range: `clipsAsItAdds`.
inline std::string exportedMixFault(const std::filesystem::path& output,
    const std::vector<std::filesystem::path>& files, std::size_t frames, bool clipsAsItAdds = false)
{
    std::vector<std::int32_t> mix(frames * 2, 0);
    std::vector<bool> leftRange(mix.size(), false);
    std::vector<std::int16_t> samples;
    for (const auto& file : files) {
        if (!exportcheck::shortsOf(file, false, samples) || samples.size() < 2)
            return "cannot read " + file.string();
        for (std::size_t i = 0; i < mix.size(); ++i) {
            mix[i] += samples[i % (samples.size() & ~std::size_t(1))];
            if (mix[i] < -32768 || mix[i] > 32767)
                leftRange[i] = true;
        }
    }
    if (!exportcheck::shortsOf(output, true, samples))
        return "cannot read " + output.string();
    if (samples.size() != mix.size())
        return "it holds " + std::to_string(samples.size() / 2) + " frames, not " + std::to_string(frames);
    std::size_t judged = 0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
        if (clipsAsItAdds && leftRange[i])
            continue;
        ++judged;
        const std::int32_t expected = std::clamp<std::int32_t>(mix[i], -32768, 32767);
        if (std::abs(samples[i] - expected) > 1)
            return "frame " + std::to_string(i / 2) + " holds " + std::to_string(samples[i]) + " where the mix is "
                + std::to_string(expected);
    }
    if (judged < mix.size() / 2)
        return "too few of its samples are a mix it can be judged by";
    return {};
}

} // namespace benchsupport
