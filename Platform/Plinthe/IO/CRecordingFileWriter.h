#pragma once
// Writes a recording: samples arrive as the input device gives them (native 32-bit floats)
// and are stored in the file's own format, the one its parser holds (big-endian integers of
// 16 or 24 bits for a recording), clipped to full scale, a sample that is not a number as
// silence. The AIFF file is built beside its name, under a hidden name of its own, and put in
// place when the recording is finished (CAIFWriter). A recording that cannot go on (a full disk,
// its folder removed) keeps what was written before: closeAfterFailure puts that in place, ending
// at its last whole frame. A recording that holds no frame is no file: closing it leaves nothing
// at its name. A recording whose program ended without warning stays under its hidden name, and
// recoverInterrupted makes it a finished file of its own.
#include <filesystem>
#include <string>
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

    struct Recovered {
        std::filesystem::path path;
        std::uint64_t frames = 0;
        double sampleRate = 0.0;
    };
    // The recordings of the folder whose program ended without warning, each made a readable AIFF
    // file of the whole frames that reached the disk, under the name it was recorded to or, where
    // a file has that name, "<name> (recovered).aiff" (then "(recovered 2)" ...). One that holds no
    // frame is removed; one still being written (by any program), or whose sizes cannot be written,
    // is left alone. Never throws.
    static std::vector<Recovered> recoverInterrupted(const std::filesystem::path& folder);

private:
    std::filesystem::path m_folder;
    FormatInfo m_source;
    FormatInfo m_file;
    CAIFWriterRef m_writer;
    std::vector<std::uint8_t> m_block;
    bool m_holdsFrames = false;
};

} // namespace loop
