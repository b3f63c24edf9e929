#pragma once
// Writes a standard AIFF file (AIFF-C for float samples) with the parser's tags
// and the given audio. The file is built beside the target and put in its
// place in one step (CReplacementFile), so a failure, a full disk or a killed
// process never damages a good file. Chunks of an AIFF source that we do not
// interpret are copied through unchanged, and the samples keep the size the
// source declares (12-bit samples stay 12-bit). Samples already in the file's
// layout are written as they are, without a conversion.
//
// A writer whose parser knows the sample length (a tag save) puts the file in
// place with the last sample; released early it leaves the target untouched.
// A writer of unknown length (an export) puts the file in place on close() or
// when it is released.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Plinthe/Formats/FormatInfo.h"
#include "Plinthe/Formats/IFileParser.h"
#include "Plinthe/Formats/IFileWriter.h"
#include "Plinthe/IO/CReplacementFile.h"

namespace loop {

class CAIFWriter : public IFileWriter {
public:
    // Throws zeltrix::CException when the parser has no usable format, the
    // target's name says another format (".wav"), the target is read-only or
    // the temporary file cannot be made. isNew: the target does not exist yet.
    // kind: a recording's temporary file has a name of its own while it is written.
    CAIFWriter(const std::filesystem::path& path, const IFileParserRef& parser, bool isNew,
        CReplacementFile::Kind kind = CReplacementFile::Kind::Save);
    ~CAIFWriter() override;
    CAIFWriter(const CAIFWriter&) = delete;
    CAIFWriter& operator=(const CAIFWriter&) = delete;

    // Adds an application chunk that names this system as the writer.
    void doWriteApplicationTag();
    void write(const void* data, std::uint64_t firstSample, std::uint64_t sampleCount) override;
    void close() override;
    // Gives up: removes the temporary file; the target stays as it was.
    void abandon() noexcept;
    // A recording: a write that fails (a full disk) keeps the file open for close(), which puts
    // in place what was written before the failure, ending at its last whole frame.
    void keepWrittenOnFailure() { m_keepOnFailure = true; }
    bool hasFailed() const { return m_state == State::kFailed; }

    bool isClosed() const { return m_state == State::kClosed; }
    // Asked right before the finished file takes the target's place (see ReplacementFile): a
    // reason not to abandons it, and the writer raises with that reason.
    void setReplaceCheck(std::function<std::string()> check) { m_file->setReplaceCheck(std::move(check)); }

    // A file a writer left unfinished (its program ended without warning): the sizes its header
    // gives become those of the whole frames it holds, and a part of a frame at its end is cut.
    // fd: the file, open for reading and writing. Answers the frames it holds and, when asked,
    // their rate; 0 (the file left as it is) for a file that holds no frame under a header;
    // nothing when its sizes could not be written (the file holds frames that are not lost).
    static std::optional<std::uint64_t> finishUnfinished(int fd, double* sampleRate = nullptr);

protected:
    // The one place where bytes reach the file.
    virtual void writeBytesAt(std::uint64_t offset, const void* data, std::size_t size);

private:
    enum class State { kOpen, kFailed, kClosed, kAbandoned };
    void writeHeader();
    [[noreturn]] void fail(const std::string& message, bool mayKeep = false);

    std::filesystem::path m_path;
    IFileParserRef m_parser;
    FormatInfo m_sourceFormat;
    FormatInfo m_fileFormat;
    std::uint32_t m_storedBits = 0; // the sample size COMM declares
    bool m_copyAsBytes = false; // the data arrive in the file's own layout
    std::unique_ptr<CReplacementFile> m_file;
    State m_state = State::kOpen;
    bool m_headerWritten = false;
    bool m_writeApplicationTag = false;
    bool m_keepOnFailure = false;
    std::uint64_t m_expectedSamples = 0; // 0: unknown
    std::uint64_t m_samplesWritten = 0; // highest end written
    std::uint64_t m_soundDataOffset = 0; // file offset of the first sample
    std::uint64_t m_commFramesOffset = 0;
    std::uint64_t m_ssndSizeOffset = 0;
};

using CAIFWriterRef = zeltrix::CSharedObjectRef<CAIFWriter>;

} // namespace loop
