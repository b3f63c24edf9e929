#pragma once
// Opening a file a user can name for reading. It is opened without waiting and kept only when
// fstat shows a regular file: a named pipe would hold the caller until another program opened it
// for writing, and a device or a folder is no file to read. What is read then comes from the same
// descriptor, so that nothing put at the name after the check is read in its place. Header only:
// the movie codecs' module, which links no library of ours, opens its files this way too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace foundation {

struct RegularFile {
    // The open descriptor, which the caller closes; -1 when the file was refused.
    int descriptor = -1;
    std::uint64_t size = 0;
    // The errno of the open or fstat that failed; 0 when what is there is no regular file.
    int error = 0;

    explicit operator bool() const { return descriptor >= 0; }
    // Why it was refused, naming the path: "Cannot open "P": <reason>" or ""P" is not a regular file".
    std::string failure(const std::filesystem::path& path) const
    {
        if (error != 0)
            return "Cannot open \"" + path.string() + "\": " + std::strerror(error);
        return "\"" + path.string() + "\" is not a regular file";
    }
};

// The file open at the descriptor, which it takes: kept when it is a regular file, closed when not.
inline RegularFile adoptRegularFile(int descriptor)
{
    RegularFile file;
    if (descriptor < 0) {
        file.error = EBADF;
        return file;
    }
    struct stat status { };
    const bool examined = ::fstat(descriptor, &status) == 0;
    if (!examined || !S_ISREG(status.st_mode)) {
        file.error = examined ? 0 : errno;
        ::close(descriptor);
        return file;
    }
    file.descriptor = descriptor;
    file.size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

// Opens the file read-only (close-on-exec, no controlling terminal, without waiting) and keeps it
// when it is a regular file. A symbolic link is followed; one that names nothing fails as the open does.
inline RegularFile openRegularFile(const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        RegularFile file;
        file.error = errno;
        return file;
    }
    return adoptRegularFile(descriptor);
}

} // namespace foundation
