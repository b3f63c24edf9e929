/*
 * Samples are collected in a scratch file and turned into a movie only by close(), which hands the
 * movie code a callback that reads them back in order while it writes to the replacement file's
 * descriptor. Committing that file is the last step that can fail. Errors of the movie and
 * replacement code are translated into the writer's own Error, and abandon() is the shared way out
 * for a failed close() and the destructor.
 */
#include "Plinthe/Formats/CQTWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Movie/MovieError.h"
#include "Movie/MovieFile.h"
#include "Movie/MovieSoundReplacer.h"
#include "Plinthe/IO/CReplacementFile.h"

namespace loop {

namespace {

// The return after the switch covers a value outside the listed kinds and counts it as a source
// failure.
CQTWriter::Failure failureOf(movie::MovieError::Kind kind)
{
    switch (kind) {
    case movie::MovieError::Kind::kUnreadable:
    case movie::MovieError::Kind::kDamaged:
        return CQTWriter::Failure::kSource;
    case movie::MovieError::Kind::kUnsupported:
        return CQTWriter::Failure::kUnsupported;
    case movie::MovieError::Kind::kWriteFailed:
        return CQTWriter::Failure::kWrite;
    case movie::MovieError::Kind::kCancelled:
        return CQTWriter::Failure::kCancelled;
    }
    return CQTWriter::Failure::kSource;
}

} // namespace

CQTWriter::CQTWriter(const std::filesystem::path& sourceMovie, const std::filesystem::path& destination,
    double sampleRate, std::uint32_t channels, std::uint32_t bits)
    : m_source(sourceMovie)
    , m_destination(destination)
    , m_sampleRate(sampleRate)
{
    // Written as a negated comparison so that a NaN rate is refused too.
    if (channels != 2 || bits != 16 || !(sampleRate >= 1.0))
        throw zeltrix::CParamException("CQTWriter: only 16-bit stereo samples at a positive rate are written");
    // The source is checked before anything is created beside the destination. The fail() inside
    // the try throws Error, which the MovieError handler does not catch.
    try {
        if (movie::MovieFile::probe(sourceMovie).kind == movie::MovieKind::kDVStream)
            fail(Failure::kUnsupported, "A DV stream is not exported");
    } catch (const movie::MovieError& error) {
        fail(failureOf(error.kind()), error.what());
    }
    try {
        m_output = std::make_unique<CReplacementFile>(destination, 0644);
    } catch (const zeltrix::CException& error) {
        fail(Failure::kDestination, error.what());
    }
    // Last, because a constructor that throws gets no destructor call: at this point only m_output
    // needs releasing, and its unique_ptr does that.
    openSamplesFile();
}

CQTWriter::~CQTWriter() { abandon(); }

void CQTWriter::openSamplesFile()
{
    // Beside the destination, so that the samples count against the disk they will end on.
    const std::filesystem::path folder = CReplacementFile::folderOf(m_destination);
    // O_TMPFILE makes a file without a name, but not every file system supports it. The fallback
    // makes a named file and unlinks it at once; its data last as long as the descriptor is open.
    m_samplesFd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_samplesFd >= 0)
        return;
    std::string pattern = (folder / ".movie-sound-XXXXXX").string();
    m_samplesFd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_samplesFd < 0)
        fail(Failure::kDestination, "Cannot make a file in \"" + folder.string() + "\": " + std::strerror(errno));
    ::unlink(pattern.c_str());
}

void CQTWriter::fail(Failure failure, const std::string& message) { throw Error(failure, message); }

void CQTWriter::write(const void* data, std::uint64_t firstSample, std::uint64_t sampleCount)
{
    if (m_samplesFd < 0 || m_closed)
        fail(Failure::kWrite, "The movie writer is closed");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Two bytes a sample: firstSample 1000 with sampleCount 512 writes 1024 bytes at offset 2000.
    std::uint64_t offset = firstSample * 2, left = sampleCount * 2;
    while (left > 0) {
        // pwrite may take only part of the data, so the loop goes on from where it stopped. A
        // result of 0 sets no errno and is reported as a full disk.
        const ssize_t n = ::pwrite(m_samplesFd, bytes, std::size_t(left), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(Failure::kWrite,
                std::string("The movie's sound could not be written: ") + std::strerror(n < 0 ? errno : ENOSPC));
        bytes += n;
        offset += std::uint64_t(n);
        left -= std::uint64_t(n);
    }
    // A maximum, so that rewriting an earlier range does not shorten the sound.
    m_bytes = std::max(m_bytes, offset);
}

void CQTWriter::close()
{
    if (m_closed)
        return;
    if (m_samplesFd < 0 || !m_output)
        fail(Failure::kWrite, "The movie writer was abandoned");
    // Cuts a partial frame at the end: 10 bytes become 8, which is 2 frames.
    const std::uint64_t total = m_bytes - m_bytes % kBytesPerFrame;
    std::uint64_t position = 0;
    movie::MovieSoundReplacer::Sound sound;
    sound.sampleRate = m_sampleRate;
    sound.frames = total / kBytesPerFrame;
    // Each call continues at position, which outlives the call because it is captured by
    // reference. Once total is reached the answer is 0. A pread that ends early means the scratch
    // file holds less than was counted, and raises.
    sound.read = [&](std::uint8_t* buffer, std::size_t size) -> std::size_t {
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(size, total - position));
        std::size_t done = 0;
        while (done < wanted) {
            const ssize_t n = ::pread(m_samplesFd, buffer + done, wanted - done, off_t(position + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw movie::MovieError(
                    movie::MovieError::Kind::kWriteFailed, "The movie's sound could not be read back");
            done += std::size_t(n);
        }
        position += done;
        return done;
    };
    try {
        movie::MovieSoundReplacer::replaceSoundTracks(m_source, m_output->descriptor(), sound, m_progress);
    } catch (const movie::MovieError& error) {
        // Abandoning closes the scratch file as well, so a failed close() cannot be retried: the
        // next call raises at the check above.
        abandon();
        fail(failureOf(error.kind()), error.what());
    }
    try {
        m_output->commit();
    } catch (const zeltrix::CException& error) {
        abandon();
        fail(Failure::kSave, error.what());
    }
    // Set only after the commit succeeded. From here write() raises and another close() does
    // nothing.
    m_closed = true;
    m_output.reset();
    ::close(m_samplesFd);
    m_samplesFd = -1;
}

// May be called repeatedly: each resource is marked as gone once released. After a successful
// close() nothing is left for it to undo.
void CQTWriter::abandon() noexcept
{
    if (m_output) {
        m_output->abandon();
        m_output.reset();
    }
    if (m_samplesFd >= 0) {
        ::close(m_samplesFd);
        m_samplesFd = -1;
    }
}

} // namespace loop
