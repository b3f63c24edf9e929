#pragma once
// Writes a recording: samples arrive as the input device gives them (native 32-bit floats)
// and are stored in the file's own format, the one its parser holds (big-endian integers of
// 16 or 24 bits for a recording), clipped to full scale, a sample that is not a number as
// silence. The AIFF file is built beside its name and put in place when the recording is
// finished (CAIFWriter). A recording that cannot go on (a full disk, its folder removed) keeps
// what was written before: closeAfterFailure puts that in place, ending at its last whole frame.
// A recording that holds no frame is no file: closing it leaves nothing at its name.
#include <filesystem>
#include <vector>

#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Formats/FormatInfo.h"
#include "Plinthe/Formats/IFileParser.h"
#include "Plinthe/Formats/IFileWriter.h"

namespace loop {

class CRecordingFileWriter : public IFileWriter {
public:
    // source: the layout of the samples handed to write (interleaved floats, as many channels as
    // the parser's format). Throws zeltrix::CException when the formats do not fit or the file
    // cannot be made.
    CRecordingFileWriter(const std::filesystem::path& path, const IFileParserRef& parser, const FormatInfo& source);

    void write(const void* data, std::uint64_t firstSample, std::uint64_t sampleCount) override;
    void close() override;
    bool closeAfterFailure() override;

private:
    std::filesystem::path m_folder;
    FormatInfo m_source;
    FormatInfo m_file;
    CAIFWriterRef m_writer;
    std::vector<std::uint8_t> m_block;
    bool m_holdsFrames = false;
};

} // namespace loop
