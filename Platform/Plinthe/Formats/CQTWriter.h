#pragma once
// Writes a song's mix as the sound track of a copy of a movie. The samples
// (16-bit big-endian stereo, as an export renders them) are kept in an unnamed
// file beside the destination while they arrive; close() then copies the
// movie's pictures and other streams packet for packet into a new QuickTime
// movie whose only sound track, in place of all the movie had, holds them,
// and puts that movie in the destination's place in one step. Until then the
// destination stays as it was; a writer released without close() leaves it so.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Plinthe/Formats/IFileWriter.h"
#include "Zeltrix/CException.h"

namespace loop {

class CReplacementFile;

class CQTWriter : public IFileWriter {
public:
    // What made the last operation fail.
    enum class Failure {
        kNone,
        kSource, // the source movie is gone, damaged or cut short
        kDestination, // the destination may not be replaced or nothing can be made beside it
        kUnsupported, // a stream the new movie cannot hold
        kWrite, // writing failed (a full disk)
        kSave, // the finished movie could not be put in place
        kCancelled,
    };
    // The writer's failures carry what failed.
    class Error : public zeltrix::CException {
    public:
        Error(Failure failure, const std::string& message)
            : zeltrix::CException(kGeneric, "%s", message.c_str())
            , m_failure(failure)
        {
        }
        CException* clone() const override { return new Error(*this); }
        Failure failure() const { return m_failure; }

    private:
        Failure m_failure;
    };
    // Gets the part of the copy done, 0 to 1; false cancels it.
    using Progress = std::function<bool(double fraction)>;

    // Only two channels of 16 bits are taken. Throws Error: kSource when the
    // source is no movie, kUnsupported for a raw DV stream, kDestination when
    // the destination may not be replaced.
    CQTWriter(const std::filesystem::path& sourceMovie, const std::filesystem::path& destination, double sampleRate,
        std::uint32_t channels, std::uint32_t bits);
    ~CQTWriter() override;
    CQTWriter(const CQTWriter&) = delete;
    CQTWriter& operator=(const CQTWriter&) = delete;

    // Interleaved 16-bit big-endian samples; positions and counts in samples.
    void write(const void* data, std::uint64_t firstSample, std::uint64_t sampleCount) override;
    // Makes the movie and puts it in place; throws Error and leaves the
    // destination as it was when that fails.
    void close() override;
    // Gives up: nothing reaches the destination.
    void abandon() noexcept;

    void setProgress(Progress progress) { m_progress = std::move(progress); }

private:
    static constexpr std::uint64_t kBytesPerFrame = 4;
    [[noreturn]] void fail(Failure failure, const std::string& message);
    void openSamplesFile();

    std::filesystem::path m_source;
    std::filesystem::path m_destination;
    double m_sampleRate;
    int m_samplesFd = -1;
    std::uint64_t m_bytes = 0; // highest end of the samples written
    std::unique_ptr<CReplacementFile> m_output;
    Progress m_progress;
    bool m_closed = false;
};

using CQTWriterRef = zeltrix::CSharedObjectRef<CQTWriter>;

} // namespace loop
