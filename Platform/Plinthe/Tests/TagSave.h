#pragma once
// The tagging application's save, as the tests exercise it: tags into the
// parser, then the audio copied through range reads into a writer.
#include <filesystem>
#include <functional>
#include <vector>

#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/IO/IFile.h"

namespace looptest {

struct TagSet {
    loop::IFileParser::FileInformation information;
    tagging::BasicTaggingChunk basic {};
    loop::IFileParser::TimeSignature signature;
    loop::IFileParser::InstrumentStruct instrument;
    loop::IFileParser::GenreStruct genre;
    std::vector<loop::IFileParser::DescriptorStruct> descriptors;
    std::vector<loop::IFileParser::TransientStruct> transients;
    std::int16_t division = 0;
    float percentage = 50.0f;
};

void writeTags(loop::IFileParser& parser, const TagSet& tags);
TagSet readTags(loop::IFileParser& parser);

using WriterFactory
    = std::function<loop::CAIFWriterRef(const std::filesystem::path&, const loop::IFileParserRef&, bool)>;

// Writes the file's tags and audio to target; afterPart is called between the
// two halves of the audio (to interrupt a save). The read setup is restored.
void saveFile(const loop::IFileRef& file, const std::filesystem::path& target, bool isNew,
    const WriterFactory& makeWriter = {}, const std::function<void()>& afterPart = {});

} // namespace looptest
