/*
 * Parses and produces WAV files by hand on POSIX descriptors. The reading constructor walks the
 * chunks up to the samples and leaves the descriptor on the first of them, so that Read only has
 * to count down the bytes left. The writing constructor puts out a header whose sizes are still
 * zero, Write appends samples and adds up their bytes, and Close goes back to fill the sizes in.
 * Both classes keep their first failure as text, and once it is set Read and Write do nothing.
 */
#include "FloatWaveFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint16_t kFloatFormat = 3;
constexpr std::uint16_t kExtensibleFormat = 0xFFFE;
// The header is 12 bytes of RIFF and WAVE, 8 + 18 of format chunk, 8 + 4 of fact chunk and 8 of
// data chunk head, 58 together. The two offsets below point into that layout and must move with
// it.
constexpr std::size_t kHeaderSize = 58;
constexpr std::size_t kFactFrames = 46;
constexpr std::size_t kDataSize = 54;

// The top byte is cast before its shift because a set high bit would not fit a signed int.
std::uint32_t Little32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t Little16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void PutLittle32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void PutLittle16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Reads exactly n bytes unless the file ends or fails first; the bytes read.
std::size_t ReadFully(int fd, void* buffer, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, static_cast<char*>(buffer) + done, n - done);
        // A signal that interrupts the call before any byte arrives is no failure, so the read is
        // tried again.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

// A single write may take only part of the buffer, so the rest is offered again until all is out.
// On false, some bytes may already be in the file.
bool WriteFully(int fd, const void* buffer, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, static_cast<const char*>(buffer) + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

// On failure m_error is set and the descriptor stays open until the destructor. The size in the
// RIFF header is not checked.
FloatWaveReader::FloatWaveReader(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = path + ": " + std::strerror(errno);
        return;
    }
    unsigned char riff[12];
    if (ReadFully(m_fd, riff, sizeof riff) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0
        || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        m_error = path + ": not a WAV file";
        return;
    }
    bool format = false;
    for (;;) {
        unsigned char chunk[8];
        if (ReadFully(m_fd, chunk, sizeof chunk) != sizeof chunk) {
            m_error = path + ": no sample data";
            return;
        }
        const std::uint32_t size = Little32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format)
                m_error = path + ": sample data before the format";
            // The size the chunk declares bounds all later reads, so chunks that follow the
            // samples are never taken for sound.
            m_left = size;
            return;
        }
        // Chunks are padded to an even length.
        std::vector<unsigned char> body(size + (size & 1));
        // Chunks of other kinds are read too, since that is what moves the descriptor on to the
        // next chunk head.
        if (ReadFully(m_fd, body.data(), body.size()) != body.size()) {
            m_error = path + ": the file ends inside a chunk";
            return;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields used below reach up to byte 15; the extensible sub-format needs bytes 24
            // and 25, hence the 26 above them.
            if (size < 16) {
                m_error = path + ": a format chunk too short";
                return;
            }
            std::uint16_t tag = Little16(body.data());
            // The extensible form names its format in the first two bytes of its sub-format.
            if (tag == kExtensibleFormat && size >= 26)
                tag = Little16(body.data() + 24);
            m_channels = Little16(body.data() + 2);
            m_rate = static_cast<int>(Little32(body.data() + 4));
            if (tag != kFloatFormat || Little16(body.data() + 14) != 32 || m_channels < 1) {
                m_error = path + ": not 32-bit float samples";
                return;
            }
            format = true;
        }
    }
}

FloatWaveReader::~FloatWaveReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

long FloatWaveReader::Read(float* samples, long frames)
{
    if (!m_error.empty() || frames <= 0)
        return 0;
    // Not zero here: a file without a valid format chunk has set m_error, so the divisions below
    // are safe from a zero channel count.
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(m_channels);
    const std::size_t wanted = std::min<std::uint64_t>(m_left, frameBytes * static_cast<std::size_t>(frames));
    // Only whole frames are asked for. With 20 bytes left in a stereo file, 16 are read as two
    // frames; the next call finds 4, rounds them down to 0 and so reports the end.
    const std::size_t got = ReadFully(m_fd, samples, wanted - wanted % frameBytes);
    m_left -= got;
    // Samples are little-endian in the file: swapped in place on a big-endian machine.
    if constexpr (std::endian::native == std::endian::big) {
        auto* bytes = reinterpret_cast<unsigned char*>(samples);
        for (std::size_t i = 0; i + 4 <= got; i += 4) {
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
    }
    return static_cast<long>(got / frameBytes);
}

// An existing file is emptied at once. The channel count must not be zero, because Close divides
// by it.
FloatWaveWriter::FloatWaveWriter(const std::string& path, int channels, int rate)
    : m_channels(channels)
{
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_error = path + ": " + std::strerror(errno);
        return;
    }
    // A format chunk with its (empty) extension and the fact chunk that formats other than PCM carry.
    unsigned char header[kHeaderSize] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // The 16 bytes of format fields plus the two-byte extension length at offset 36, which stays
    // zero.
    PutLittle32(header + 16, 18);
    PutLittle16(header + 20, kFloatFormat);
    PutLittle16(header + 22, static_cast<std::uint16_t>(channels));
    PutLittle32(header + 24, static_cast<std::uint32_t>(rate));
    // Bytes per second, then bytes per frame: 48000 Hz stereo gives 384000 and 8.
    PutLittle32(header + 28, static_cast<std::uint32_t>(rate * channels * 4));
    PutLittle16(header + 32, static_cast<std::uint16_t>(channels * 4));
    PutLittle16(header + 34, 32);
    std::memcpy(header + 38, "fact", 4);
    PutLittle32(header + 42, 4);
    std::memcpy(header + 50, "data", 4);
    if (!WriteFully(m_fd, header, sizeof header))
        m_error = path + ": " + std::strerror(errno);
}

FloatWaveWriter::~FloatWaveWriter() { Close(); }

bool FloatWaveWriter::Write(const float* samples, long frames)
{
    if (!m_error.empty())
        return false;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(m_channels) * static_cast<std::size_t>(frames);
    if constexpr (std::endian::native == std::endian::big) {
        // The caller's samples are const, so the bytes are swapped in a copy.
        std::vector<unsigned char> swapped(
            reinterpret_cast<const unsigned char*>(samples), reinterpret_cast<const unsigned char*>(samples) + bytes);
        for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
            std::swap(swapped[i], swapped[i + 3]);
            std::swap(swapped[i + 1], swapped[i + 2]);
        }
        if (!WriteFully(m_fd, swapped.data(), bytes))
            m_error = std::strerror(errno);
    } else if (!WriteFully(m_fd, samples, bytes)) {
        m_error = std::strerror(errno);
    }
    m_bytes += bytes;
    return m_error.empty();
}

// Can be called repeatedly: after the first call, or when the file never opened, it only reports
// the result again, which lets the destructor call it too.
bool FloatWaveWriter::Close()
{
    if (m_fd < 0)
        return m_error.empty();
    unsigned char size[4];
    // The RIFF size leaves out its own first 8 bytes. Two stereo frames are 16 bytes of samples,
    // giving 66 here, 2 in the fact chunk and 16 in the data chunk.
    PutLittle32(size, static_cast<std::uint32_t>(m_bytes + kHeaderSize - 8));
    bool finished = ::pwrite(m_fd, size, 4, 4) == 4;
    PutLittle32(size, static_cast<std::uint32_t>(m_bytes / (4 * static_cast<std::uint64_t>(m_channels))));
    // The call stands before "&& finished" so that it is made even when an earlier one failed; the
    // same order below makes sure the descriptor is closed.
    finished = ::pwrite(m_fd, size, 4, kFactFrames) == 4 && finished;
    PutLittle32(size, static_cast<std::uint32_t>(m_bytes));
    finished = ::pwrite(m_fd, size, 4, kDataSize) == 4 && finished;
    finished = ::close(m_fd) == 0 && finished;
    m_fd = -1;
    // An error from an earlier write is kept, as it came first.
    if (!finished && m_error.empty())
        m_error = std::strerror(errno);
    return m_error.empty();
}
