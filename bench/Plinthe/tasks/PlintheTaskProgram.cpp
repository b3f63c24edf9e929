// Loop-media work as a program of its own, so that it can be timed as a whole process beside a peer program:
//   tessaryn-plinthe-task save FILE COMMENT      the tagging application's save: the file's tags read, its
//                                                comment changed, the file written whole beside itself from
//                                                range reads of its samples, flushed and put in its place;
//   tessaryn-plinthe-task movie MOVIE MIX OUT    the movie copied to OUT with its sound track replaced by the
//                                                16-bit stereo AIFF file MIX, flushed and put in place.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Formats/CQTWriter.h"
#include "Plinthe/IO/CFile.h"

namespace {

void saveTags(const char* path, const char* comment)
{
    loop::IFileRef file = new loop::CFile(path);
    auto parser = file->getFileParserRef();
    auto data = file->getFileDataRef();
    parser->parse(loop::IFileParser::kParseAll);
    loop::IFileParser::FileInformation information;
    parser->getFileInformation(information);
    information.mComment = comment;
    parser->setFileInformation(information);
    loop::FormatInfo format;
    parser->getFormatInfo(format);
    const std::uint64_t count = parser->getSampleLengthInBytes() / format.bytesPerSample();
    data->setReadSetup(format, std::uint32_t(count / format.mChannelsPerFrame), parser->getSampleOffset(), format);
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, false);
    for (std::uint64_t position = 0; position < count;) {
        std::uint64_t last = 0;
        const void* samples = data->getData(position, count - 1, last, true);
        if (!samples)
            throw std::runtime_error("the samples cannot be read");
        writer->write(samples, position, last - position + 1);
        position = last + 1;
    }
    if (!writer->isClosed())
        throw std::runtime_error("the save did not finish");
}

void replaceSoundTrack(const char* movie, const char* mix, const char* output)
{
    loop::IFileRef file = new loop::CFile(mix);
    auto parser = file->getFileParserRef();
    auto data = file->getFileDataRef();
    parser->parse(loop::IFileParser::kFormatInfo);
    loop::FormatInfo format;
    parser->getFormatInfo(format);
    const std::uint64_t count = parser->getSampleLengthInBytes() / format.bytesPerSample();
    // The sound as the engine's recorder hands it over: big-endian 16-bit stereo, a render buffer at a time.
    loop::FormatInfo bigEndian = loop::FormatInfo::linearPCM(format.mSampleRate, 2, 16, false, true);
    data->prepareReadSetup(
        format, std::uint32_t(count / format.mChannelsPerFrame), parser->getSampleOffset(), bigEndian);
    loop::CQTWriterRef writer(new loop::CQTWriter(movie, output, format.mSampleRate, 2, 16));
    constexpr std::uint64_t kPiece = 512 * 2;
    std::string samples(kPiece * 2, '\0');
    for (std::uint64_t position = 0; position < count; position += kPiece) {
        const std::uint64_t last = std::min(count, position + kPiece) - 1;
        const std::uint64_t read = data->readSamples(position, last, samples.data());
        writer->write(samples.data(), position, read);
    }
    writer->close();
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "save") == 0) {
            saveTags(argv[2], argv[3]);
            return 0;
        }
        if (argc == 5 && std::strcmp(argv[1], "movie") == 0) {
            replaceSoundTrack(argv[2], argv[3], argv[4]);
            return 0;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s save FILE COMMENT | movie MOVIE MIX.aif OUT.mov\n", argv[0]);
    return 2;
}
