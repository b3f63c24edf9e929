/*
 * Owns one file descriptor and serves positioned reads from it. The size is taken once at opening
 * and bounds every later read.
 */
#include "Plinthe/IO/CFileByteSource.h"

#include <cerrno>
#include <unistd.h>

#include "Foundation/RegularFile.h"
#include "Zeltrix/CException.h"

namespace loop {

CFileByteSource::CFileByteSource(const std::filesystem::path& path)
{
    const foundation::RegularFile file = foundation::openRegularFile(path);
    if (!file)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "%s", file.failure(path).c_str());
    m_fd = file.descriptor;
    m_size = file.size;
}

CFileByteSource::CFileByteSource(int descriptor)
{
    const foundation::RegularFile file = foundation::adoptRegularFile(descriptor);
    if (!file)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "The file is not a regular file");
    m_fd = file.descriptor;
    m_size = file.size;
}

CFileByteSource::~CFileByteSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CFileByteSource::readAt(std::uint64_t offset, void* destination, std::size_t count) const
{
    // Subtracting avoids the overflow that offset + count could have, and the first test keeps the
    // subtraction from wrapping. With size 100 and offset 90, a count of 20 exceeds 10 and fails.
    if (offset > m_size || count > m_size - offset)
        return false;
    auto* out = static_cast<char*>(destination);
    while (count > 0) {
        const ssize_t n = ::pread(m_fd, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file now ends before the recorded size. Bytes from earlier passes stay in
        // the destination, so its contents count only on true.
        if (n <= 0)
            return false;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace loop
