#include "Plinthe/IO/CFileByteSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Zeltrix/CException.h"

namespace loop {

CFileByteSource::CFileByteSource(const std::filesystem::path& path)
{
    // Opened without waiting, and refused unless a regular file: a named pipe would hold the
    // caller until another program opened it for writing.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        throw zeltrix::CException(
            zeltrix::CException::kGeneric, "Cannot open \"%s\": %s", path.c_str(), std::strerror(errno));
    if (!adopt())
        throw zeltrix::CException(zeltrix::CException::kGeneric, "\"%s\" is not a regular file", path.c_str());
}

CFileByteSource::CFileByteSource(int descriptor)
    : m_fd(descriptor)
{
    if (m_fd < 0 || !adopt())
        throw zeltrix::CException(zeltrix::CException::kGeneric, "The file is not a regular file");
}

bool CFileByteSource::adopt()
{
    struct stat info { };
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

CFileByteSource::~CFileByteSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CFileByteSource::readAt(std::uint64_t offset, void* destination, std::size_t count) const
{
    if (offset > m_size || count > m_size - offset)
        return false;
    auto* out = static_cast<char*>(destination);
    while (count > 0) {
        const ssize_t n = ::pread(m_fd, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace loop
