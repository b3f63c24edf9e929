/*
 * Runs peer tools through the shell and reads an audio file along two separate paths, libsndfile
 * and Plinthe's own parser, into vectors that can be compared with ==. Both paths give integers
 * left-justified in 32 bits, and doubles for float files. The tool check is built on the same
 * command runner that makes the files. Small AIFF fixtures go through Plinthe's writer, and raw
 * bytes can be read back to inspect a saved file.
 */
#include "Plinthe/Tests/LoopFileTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sndfile.h>
#include <stdexcept>

#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/IO/CFile.h"

namespace looptest {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Inside single quotes the shell takes spaces and $ literally; the path itself must hold no single
// quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The shell's command -v only looks the name up, so the tool is not started.
bool haveTool(const char* name) { return run(std::string("command -v ") + name); }

ReferenceAudio readWithLibsndfile(const std::filesystem::path& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error("libsndfile cannot open " + path.string() + ": " + sf_strerror(nullptr));
    ReferenceAudio audio;
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    const auto samples = static_cast<std::size_t>(info.frames * info.channels);
    audio.ints.resize(samples);
    audio.doubles.resize(samples);
    // libsndfile scales to the full 32-bit range: a 16-bit 0x1234 arrives as 0x12340000.
    sf_readf_int(file, audio.ints.data(), info.frames);
    // The integer read left the position at the end, so without the seek the doubles would stay
    // zero.
    sf_seek(file, 0, SEEK_SET);
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    sf_readf_double(file, audio.doubles.data(), info.frames);
    sf_close(file);
    return audio;
}

OurAudio readWithPlinthe(const std::filesystem::path& path)
{
    loop::IFileRef file = new loop::CFile(path);
    auto parser = file->getFileParserRef();
    parser->parse(loop::IFileParser::kParseAll);
    OurAudio audio;
    if (!parser->getFormatInfo(audio.format))
        throw std::runtime_error("no format");
    // Whole frames only: 400 bytes at 4 bytes per frame give 100.
    const auto frames = parser->getSampleLengthInBytes() / audio.format.mBytesPerFrame;
    const bool isFloat = audio.format.isFloat();
    const auto destination = loop::FormatInfo::linearPCM(
        audio.format.mSampleRate, audio.format.mChannelsPerFrame, isFloat ? 64 : 32, isFloat, false);
    auto data = file->getFileDataRef();
    data->setReadSetup(audio.format, static_cast<std::uint32_t>(frames), parser->getSampleOffset(), destination);
    const std::uint64_t count = frames * audio.format.mChannelsPerFrame;
    // Positions count samples, not frames. Each call may return a shorter run, ending at last
    // inclusive, so the next starts at last + 1. With no samples the loop is not entered and count
    // - 1 cannot wrap.
    for (std::uint64_t position = 0; position < count;) {
        std::uint64_t last = 0;
        const void* p = data->getData(position, count - 1, last, true);
        if (!p)
            throw std::runtime_error("no data");
        for (std::uint64_t i = 0; i <= last - position; ++i) {
            if (isFloat)
                audio.doubles.push_back(static_cast<const double*>(p)[i]);
            else
                audio.ints.push_back(static_cast<const std::int32_t*>(p)[i]);
        }
        position = last + 1;
    }
    return audio;
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeAIFF(
    const std::filesystem::path& path, const std::vector<std::int16_t>& interleaved, double rate, int channels)
{
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(loop::FormatInfo::linearPCM(rate, channels, 16, false, loop::kFormatFlagsNativeEndian));
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);
    // The writer is given a count of samples over all channels, not of frames.
    writer->write(interleaved.data(), 0, interleaved.size());
    writer->close();
}

} // namespace looptest
