#pragma once
// Samples of a file converted in rate, handed out in order from its start. The
// file streams through buffers that stay in the cache: samples read, made
// floats, converted in rate and written in the wanted layout. Whatever sizes
// the reads ask for, the converter is fed the same way, so a file read in
// pieces gives exactly what it gives read whole.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "Plinthe/Formats/FormatInfo.h"
#include "Plinthe/IO/CFileByteSource.h"

struct soxr;

namespace loop {

class CRateConvertingReader {
public:
    // frames: how many frames the reads give in all; the converter's tail past them is dropped and frames it
    // does not make are silent. Throws zeltrix::CException when no converter can be made.
    CRateConvertingReader(const CFileByteSource& file, const std::filesystem::path& path, const FormatInfo& source,
        std::uint64_t startOffset, std::uint64_t sourceFrames, const FormatInfo& destination, std::uint64_t frames);
    ~CRateConvertingReader();
    CRateConvertingReader(const CRateConvertingReader&) = delete;
    CRateConvertingReader& operator=(const CRateConvertingReader&) = delete;

    // The frame the next read starts at.
    std::uint64_t position() const { return m_position; }
    // Writes the next count frames into destination in the destination layout, or passes over them when
    // destination is null. Throws zeltrix::CException when the file cannot be read.
    void read(std::uint8_t* destination, std::uint64_t count);

private:
    // Makes the next piece of converted output; false once the converter is drained.
    bool convertMore();

    const CFileByteSource& m_file;
    std::filesystem::path m_path;
    FormatInfo m_source;
    FormatInfo m_floats; // interleaved native floats at the destination's rate
    FormatInfo m_destination;
    std::uint64_t m_startOffset;
    std::uint64_t m_sourceFrames;
    std::uint64_t m_frames;
    std::uint32_t m_channels;
    std::unique_ptr<soxr, void (*)(soxr*)> m_resampler;
    std::size_t m_block; // frames per read of the file and per piece of output
    std::vector<std::uint8_t> m_raw;
    std::vector<float> m_input;
    std::vector<float> m_output;
    std::uint64_t m_sourceRead = 0; // source frames read from the file
    std::size_t m_inputOffset = 0; // frames of m_input already taken by the converter
    std::size_t m_inputFrames = 0;
    std::size_t m_outputOffset = 0; // frames of m_output already handed out
    std::size_t m_outputFrames = 0;
    bool m_drained = false;
    std::uint64_t m_position = 0;
};

} // namespace loop
