#include "Application/ZTFileStamp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/ByteDigest.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/IO/CFileByteSource.h"

namespace {

// Bytes of samples read from each of the three places: a different loop differs there, and a
// file of thousands is stamped in no time.
constexpr std::size_t kSampleWindow = 4096;

template <class T> void appendValue(std::vector<std::uint8_t>& bytes, const T& value)
{
    const auto* begin = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), begin, begin + sizeof value);
}

// Appends count bytes from offset; false when they are not all there.
bool appendRange(
    std::vector<std::uint8_t>& bytes, const loop::CByteSource& file, std::uint64_t offset, std::uint64_t count)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(count));
    return count == 0 || file.readAt(offset, bytes.data() + at, static_cast<std::size_t>(count));
}

} // namespace

ZTFileStamp ZTFileStamp::of(const std::string& path)
{
    MAIN_THREAD;
    // Not blocking on a pipe someone put at the name: it is no loop file either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status { };
    if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        try {
            return of(loop::CFileByteSource(fd));
        } catch (const std::exception&) {
            // Taken and closed: told below as what stands at the name.
        }
    } else if (fd >= 0) {
        ::close(fd);
    }
    ZTFileStamp stamp;
    if (::stat(path.c_str(), &status) == 0)
        stamp.identify(status);
    return stamp;
}

ZTFileStamp ZTFileStamp::of(const loop::CFileByteSource& bytes)
{
    MAIN_THREAD;
    ZTFileStamp stamp;
    struct stat status { };
    if (::fstat(bytes.descriptor(), &status) != 0)
        return stamp;
    stamp.identify(status);
    try {
        loop::CAIFFileParser parser;
        parser.parse(bytes, loop::IFileParser::kFormatInfo);
        loop::FormatInfo format;
        if (!parser.getFormatInfo(format))
            return stamp;
        const std::uint64_t offset = parser.getSampleOffset();
        const std::uint64_t length = parser.getSampleLengthInBytes();
        const std::uint64_t end = offset + length;
        if (offset > bytes.size() || end > bytes.size())
            return stamp;
        // Every byte around the samples: the chunks that hold the tags, wherever a writer put them.
        std::vector<std::uint8_t> chunks;
        if (!appendRange(chunks, bytes, 0, offset) || !appendRange(chunks, bytes, end, bytes.size() - end))
            return stamp;
        std::vector<std::uint8_t> audio;
        appendValue(audio, format.mSampleRate);
        for (const std::uint32_t field : { format.mFormatID, format.mFormatFlags, format.mBytesPerFrame,
                 format.mChannelsPerFrame, format.mBitsPerChannel })
            appendValue(audio, field);
        appendValue(audio, length);
        const std::uint64_t window = std::min<std::uint64_t>(kSampleWindow, length);
        const std::uint64_t middle = length / 2 > window / 2 ? length / 2 - window / 2 : 0;
        for (const std::uint64_t at : { std::uint64_t(0), middle, length - window })
            if (!appendRange(audio, bytes, offset + at, window))
                return stamp;
        stamp.m_chunks = foundation::digestOf(chunks);
        stamp.m_audio = foundation::digestOf(audio);
    } catch (const std::exception&) {
        // No loop file: a stamp without its contents.
    }
    return stamp;
}

void ZTFileStamp::identify(const struct stat& status)
{
    m_exists = true;
    m_device = status.st_dev;
    m_inode = status.st_ino;
    m_size = static_cast<std::uint64_t>(status.st_size);
    m_modified = std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

ZTFileStamp::Change ZTFileStamp::changeTo(const ZTFileStamp& now) const
{
    MAIN_THREAD;
    if (!now.m_exists)
        return Change::kGone;
    const bool sameFile = m_exists && now.m_device == m_device && now.m_inode == m_inode;
    // Size and time alone say nothing: a program may write in place and put the time back.
    if (sameFile && now.m_size == m_size && now.m_modified == m_modified && now.m_chunks == m_chunks
        && now.m_audio == m_audio)
        return Change::kNone;
    if (!now.m_audio)
        return Change::kUnreadable;
    // The same audio, where it lies or written anew through a file of its own (as taggers save):
    // the same loop with other tags. Other audio is another loop, whether it was copied over the
    // file or put in its place.
    if (m_audio && *m_audio == *now.m_audio)
        return Change::kChanged;
    return Change::kReplaced;
}
