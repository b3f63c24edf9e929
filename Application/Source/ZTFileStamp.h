#pragma once
// Which file stands at a path and what it holds, as a save compares it with the file the window
// read: the file itself (its device and inode), its size and modification time, a digest of every
// byte of it but the samples (its chunks: the tags of this program and of others), and its audio
// (format, length and samples from its start, middle and end). A file with the same audio and
// other bytes was changed by another program (a tagger, in place or through a new file, however it
// kept the size and the time); a file of other audio at the name, copied over it or put in its
// place, replaced it; nothing at the name means it moved or was deleted. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

struct stat;

namespace loop {
class CFileByteSource;
}

class ZTFileStamp {
public:
    enum class Change {
        kNone,
        // The same loop (the same audio) with other tags.
        kChanged,
        // Other audio at the name: another loop, or the loop's audio changed.
        kReplaced,
        // Nothing at the name.
        kGone,
        // Something at the name that is no loop file.
        kUnreadable,
    };

    // The file at path as it is now; a stamp of nothing when there is none.
    static ZTFileStamp of(const std::string& path);
    // The file open at the bytes as it is now, whatever stands at its name.
    static ZTFileStamp of(const loop::CFileByteSource& bytes);

    bool exists() const { return m_exists; }
    // How the file now at the place differs from this one.
    Change changeTo(const ZTFileStamp& now) const;

private:
    // The file that stands there, by its status.
    void identify(const struct stat& status);

    bool m_exists = false;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    std::uint64_t m_size = 0;
    std::int64_t m_modified = 0;
    // Both none when the file cannot be read as a loop file.
    std::optional<std::uint64_t> m_chunks;
    std::optional<std::uint64_t> m_audio;
};
