#include "Plinthe/IO/CReplacementFile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Foundation/ScopeGuard.h"
#include "Foundation/TemporaryFileName.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {

// The temporary file's name prefix in the folder where it is made.
std::string prefixOf(const std::filesystem::path& target, const std::filesystem::path& folder)
{
    return foundation::TemporaryFileName::prefix(target, folder);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

[[noreturn]] void fail(const std::filesystem::path& target, const char* why)
{
    throw zeltrix::CException(zeltrix::CException::kGeneric, "Cannot write \"%s\": %s", target.c_str(), why);
}

} // namespace

CReplacementFile::CReplacementFile(const std::filesystem::path& target, mode_t mode)
    : m_target(target)
    , m_folder(folderOf(target))
    , m_stagingFolder(stagingFolderOf(target))
    , m_folderMissing(m_stagingFolder != m_folder)
{
    // As editors do: a file its owner made read-only is not replaced behind their back,
    // even by a user (root) whom the permissions would not stop.
    struct stat existing { };
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
        && ((existing.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
        fail(target, "the file is read-only");

    removeStaleTemporaryFiles(target);
    openUnnamed();
    if (m_fd < 0)
        openNamed();
    if (::fchmod(m_fd, mode) != 0) {
        const int error = errno;
        abandon();
        fail(target, std::strerror(error));
    }
}

CReplacementFile::~CReplacementFile() { abandon(); }

void CReplacementFile::openUnnamed()
{
    const int fd = ::open(m_stagingFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // the file system has no unnamed files
    // The file is linked through its /proc entry; without /proc it could never get a name.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::access(self.c_str(), F_OK) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_unnamed = true;
}

void CReplacementFile::openNamed()
{
    // A sweep by another save may take a fresh file before it is locked: then try another name.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string pattern = (m_stagingFolder
            / (prefixOf(m_target, m_stagingFolder) + std::string(foundation::TemporaryFileName::kRandomLetters, 'X')))
                                  .string();
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            throw zeltrix::CException(zeltrix::CException::kGeneric, "Cannot create a file in \"%s\": %s",
                m_stagingFolder.c_str(), std::strerror(error));
        }
        struct stat opened {
        }, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && ::lstat(pattern.c_str(), &named) == 0
            && sameFile(opened, named)) {
            m_fd = fd;
            m_temporaryPath = pattern;
            return;
        }
        ::close(fd);
    }
    fail(m_target, "no temporary file could be made beside it");
}

std::filesystem::path CReplacementFile::temporaryName() const
{
    return m_folder / foundation::TemporaryFileName::make(m_target, m_folder);
}

void CReplacementFile::commit()
{
    if (m_fd < 0)
        fail(m_target, "the file was abandoned");
    bool madeFolder = false;
    {
        foundation::ScopeFailure abandonFile([this, &madeFolder] {
            abandon();
            if (madeFolder)
                ::rmdir(m_folder.c_str());
        });
        if (::fsync(m_fd) != 0)
            fail(m_target, std::strerror(errno));
        if (m_folderMissing) {
            // The folder appears only now, with the file on its way into it.
            if (::mkdir(m_folder.c_str(), 0777) == 0)
                madeFolder = true;
            else if (errno != EEXIST)
                fail(m_target, std::strerror(errno));
        } else if (struct stat folder {}; ::stat(m_folder.c_str(), &folder) != 0 && errno == ENOENT) {
            // The folder was removed while the file was written: it is made again rather than
            // losing what was written. A named temporary file went with it; the open file is
            // given a name again in the new folder.
            std::error_code error;
            if (!std::filesystem::create_directories(m_folder, error) && error)
                fail(m_target, error.message().c_str());
            madeFolder = true;
            m_unnamed = true;
            m_temporaryPath.clear();
        }
        if (m_unnamed) {
            // The name exists only between these two calls; a sweep keeps off while we hold the lock.
            const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
            for (int attempt = 0; m_temporaryPath.empty(); ++attempt) {
                const std::filesystem::path name = temporaryName();
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    m_temporaryPath = name;
                else if (errno != EEXIST || attempt >= 16)
                    fail(m_target, std::strerror(errno));
            }
        }
        if (::rename(m_temporaryPath.c_str(), m_target.c_str()) != 0)
            fail(m_target, std::strerror(errno));
    }
    m_temporaryPath.clear();
    // The data reached the disk with fsync: closing can no longer lose it.
    ::close(std::exchange(m_fd, -1));
    // Make the rename itself durable, and a folder made for it.
    for (const std::filesystem::path& changed : { m_folder, m_stagingFolder }) {
        const int folder = ::open(changed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        if (!m_folderMissing)
            break;
    }
}

void CReplacementFile::abandon() noexcept
{
    if (!m_temporaryPath.empty())
        ::unlink(m_temporaryPath.c_str());
    m_temporaryPath.clear();
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

bool CReplacementFile::isTemporaryNameOf(const std::string& entry, const std::filesystem::path& target)
{
    return foundation::TemporaryFileName::matches(entry, prefixOf(target, stagingFolderOf(target)));
}

std::filesystem::path CReplacementFile::folderOf(const std::filesystem::path& target)
{
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

std::filesystem::path CReplacementFile::stagingFolderOf(const std::filesystem::path& target)
{
    const std::filesystem::path folder = folderOf(target);
    struct stat status { };
    if (::stat(folder.c_str(), &status) == 0 || errno != ENOENT || !folder.has_parent_path())
        return folder;
    const std::filesystem::path parent = folder.parent_path();
    return ::stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? parent : folder;
}

void CReplacementFile::removeStaleTemporaryFiles(const std::filesystem::path& target)
{
    const std::filesystem::path folder = stagingFolderOf(target);
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return;
    // Every save of a big folder reads the whole folder: each entry costs a comparison only.
    const std::string prefix = prefixOf(target, folder);
    const int folderFd = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        if (!foundation::TemporaryFileName::matches(entry->d_name, prefix))
            continue;
        // Only our own regular files, and only when no process holds them: a save in progress keeps its lock.
        const int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {
        }, named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named))
            ::unlinkat(folderFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(directory);
}

} // namespace loop
