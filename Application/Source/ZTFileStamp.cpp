#include "Application/ZTFileStamp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "Foundation/ThreadKind.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/IO/CFileByteSource.h"

namespace {

// Bytes of samples read from each of the three places: a different loop differs there, and a
// file of thousands is stamped in no time.
constexpr std::size_t kSampleWindow = 4096;

class Fingerprint {
public:
    void add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            m_hash = (m_hash ^ bytes[i]) * 0x100000001B3ull;
    }
    template <class T> void add(const T& value) { add(&value, sizeof value); }
    std::uint64_t value() const { return m_hash; }

private:
    std::uint64_t m_hash = 0xCBF29CE484222325ull;
};

// The audio's format, length and samples from its start, middle and end; none for a file that is
// no loop file.
std::optional<std::uint64_t> audioOf(const std::string& path)
{
    try {
        const loop::CFileByteSource bytes(path);
        loop::CAIFFileParser parser;
        parser.parse(bytes, loop::IFileParser::kFormatInfo);
        loop::FormatInfo format;
        if (!parser.getFormatInfo(format))
            return std::nullopt;
        Fingerprint print;
        print.add(format.mSampleRate);
        for (const std::uint32_t field : { format.mFormatID, format.mFormatFlags, format.mBytesPerFrame,
                 format.mChannelsPerFrame, format.mBitsPerChannel })
            print.add(field);
        const std::uint64_t offset = parser.getSampleOffset();
        const std::uint64_t length = parser.getSampleLengthInBytes();
        print.add(length);
        const std::uint64_t window = std::min<std::uint64_t>(kSampleWindow, length);
        const std::uint64_t middle = length / 2 > window / 2 ? length / 2 - window / 2 : 0;
        std::vector<unsigned char> samples(static_cast<std::size_t>(window));
        for (const std::uint64_t at : { std::uint64_t(0), middle, length - window }) {
            if (!bytes.readAt(offset + at, samples.data(), samples.size()))
                return std::nullopt;
            print.add(samples.data(), samples.size());
        }
        return print.value();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

ZTFileStamp ZTFileStamp::of(const std::string& path)
{
    MAIN_THREAD;
    ZTFileStamp stamp;
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return stamp;
    stamp.m_exists = true;
    stamp.m_device = status.st_dev;
    stamp.m_inode = status.st_ino;
    stamp.m_size = static_cast<std::uint64_t>(status.st_size);
    stamp.m_modified = std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    if (S_ISREG(status.st_mode))
        stamp.m_audio = audioOf(path);
    return stamp;
}

ZTFileStamp::Change ZTFileStamp::changeTo(const ZTFileStamp& now) const
{
    MAIN_THREAD;
    if (!now.m_exists)
        return Change::kGone;
    const bool sameFile = m_exists && now.m_device == m_device && now.m_inode == m_inode;
    if (sameFile && now.m_size == m_size && now.m_modified == m_modified)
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
