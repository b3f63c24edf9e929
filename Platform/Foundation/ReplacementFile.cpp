#include "Foundation/ReplacementFile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Foundation/Exception.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/TemporaryFileName.h"

namespace foundation {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// How many fresh names a save tries before it gives up: another save or a sweep may take one first.
constexpr int kNameAttempts = 16;

// As many links as the system itself follows in one path.
constexpr int kMaximumLinks = 40;

} // namespace

void ReplacementFile::fail(const std::string& why) const
{
    throw Exception(kWriteExceptionName, "Cannot write \"" + m_target.string() + "\": " + why);
}

ReplacementFile::ReplacementFile(
    const std::filesystem::path& target, std::optional<mode_t> mode, Folder folder, Kind kind)
    : m_target(fileBehindLinks(target))
    , m_kind(kind)
    , m_folder(folderOf(m_target))
    , m_stagingFolder(folder == Folder::MadeWithFile ? stagingFolderOf(m_target) : m_folder)
    , m_makesFolder(folder == Folder::MadeWithFile)
    , m_folderMissing(m_stagingFolder != m_folder)
{
    // As editors do: a file its owner made read-only is not replaced behind their back,
    // even by a user (root) whom the permissions would not stop.
    struct stat existing { };
    if (::lstat(m_target.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode))
        fail(std::strerror(ELOOP)); // links in a circle
    const bool exists = ::stat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (exists && ((existing.st_mode & 0222) == 0 || ::access(m_target.c_str(), W_OK) != 0))
        fail("the file is read-only");
    if (!mode && exists)
        mode = existing.st_mode & 07777;

    removeStaleTemporaryFiles(m_target);
    if (kind == Kind::Save)
        openUnnamed();
    if (m_fd < 0)
        openNamed();
    // Without a mode of its own the file was made as any new file is, the umask applied.
    if (mode && ::fchmod(m_fd, *mode) != 0) {
        const int error = errno;
        abandon();
        fail(std::strerror(error));
    }
}

ReplacementFile::~ReplacementFile() { abandon(); }

void ReplacementFile::openUnnamed()
{
    const int fd = ::open(m_stagingFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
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

void ReplacementFile::openNamed()
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::filesystem::path name
            = m_stagingFolder / TemporaryFileName::make(m_target, m_stagingFolder, infix());
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            const int error = errno;
            fail("no file can be made in \"" + m_stagingFolder.string() + "\": " + std::strerror(error));
        }
        // The lock is what tells a sweep by another save to keep off. A sweep that took the fresh
        // file before it was locked leaves another name to try.
        struct stat opened {
        }, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0
            && sameFile(opened, named)) {
            m_fd = fd;
            m_temporaryPath = name;
            return;
        }
        ::close(fd);
    }
    fail("no temporary file could be made beside it");
}

void ReplacementFile::write(const void* bytes, std::size_t size)
{
    if (m_fd < 0)
        fail("the file was abandoned");
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(m_fd, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            const int error = errno;
            abandon();
            fail(std::strerror(error));
        }
        done += static_cast<std::size_t>(written);
    }
}

void ReplacementFile::commit()
{
    if (m_fd < 0)
        fail("the file was abandoned");
    bool madeFolder = false;
    {
        ScopeFailure abandonFile([this, &madeFolder] {
            abandon();
            if (madeFolder)
                ::rmdir(m_folder.c_str());
        });
        if (::fsync(m_fd) != 0)
            fail(std::strerror(errno));
        if (m_folderMissing) {
            // The folder appears only now, with the file on its way into it.
            if (::mkdir(m_folder.c_str(), 0777) == 0)
                madeFolder = true;
            else if (errno != EEXIST)
                fail(std::strerror(errno));
        } else if (struct stat folder {}; m_makesFolder && ::stat(m_folder.c_str(), &folder) != 0 && errno == ENOENT) {
            // The folder was removed while the file was written: it is made again rather than
            // losing what was written. An unnamed file is given a name in the new folder; a named
            // one went with its folder, and its bytes go into a new one there.
            std::error_code error;
            if (!std::filesystem::create_directories(m_folder, error) && error)
                fail(error.message());
            madeFolder = true;
            m_temporaryPath.clear();
            if (!m_unnamed)
                copyIntoNewFile();
        }
        if (m_unnamed) {
            // The name exists only between these two calls; a sweep keeps off while we hold the lock.
            const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
            for (int attempt = 0; m_temporaryPath.empty(); ++attempt) {
                const std::filesystem::path name = m_folder / TemporaryFileName::make(m_target, m_folder, infix());
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    m_temporaryPath = name;
                else if (errno != EEXIST || attempt >= kNameAttempts)
                    fail(std::strerror(errno));
            }
        }
        if (m_replaceCheck)
            if (const std::string why = m_replaceCheck(); !why.empty())
                fail(why);
        if (::rename(m_temporaryPath.c_str(), m_target.c_str()) != 0)
            fail(std::strerror(errno));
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

std::string_view ReplacementFile::infix() const
{
    return m_kind == Kind::Recording ? TemporaryFileName::kRecording : TemporaryFileName::kSaving;
}

void ReplacementFile::copyIntoNewFile()
{
    const int old = std::exchange(m_fd, -1);
    ScopeExit closeOld([old] { ::close(old); });
    struct stat status { };
    if (::fstat(old, &status) != 0)
        fail(std::strerror(errno));
    m_stagingFolder = m_folder;
    openNamed();
    if (::fchmod(m_fd, status.st_mode & 07777) != 0)
        fail(std::strerror(errno));
    std::vector<char> block(1 << 18);
    for (off_t at = 0; at < status.st_size;) {
        const ssize_t n = ::pread(old, block.data(), block.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? std::strerror(errno) : "the file was cut short");
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = ::pwrite(m_fd, block.data() + done, std::size_t(n - done), at + done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                fail(std::strerror(written < 0 ? errno : ENOSPC));
            done += written;
        }
        at += n;
    }
    if (::fsync(m_fd) != 0)
        fail(std::strerror(errno));
}

void ReplacementFile::abandon() noexcept
{
    if (!m_temporaryPath.empty())
        ::unlink(m_temporaryPath.c_str());
    m_temporaryPath.clear();
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

bool ReplacementFile::isTemporaryNameOf(const std::string& entry, const std::filesystem::path& target)
{
    const std::filesystem::path folder = stagingFolderOf(target);
    return TemporaryFileName::matches(entry, TemporaryFileName::prefix(target, folder));
}

std::filesystem::path ReplacementFile::folderOf(const std::filesystem::path& target)
{
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

std::filesystem::path ReplacementFile::fileBehindLinks(const std::filesystem::path& path)
{
    // A rename puts the file in place of the link itself: the save goes to the file the link names.
    std::filesystem::path file = path;
    for (int links = 0;; ++links) {
        struct stat status { };
        if (::lstat(file.c_str(), &status) != 0 || !S_ISLNK(status.st_mode) || links == kMaximumLinks)
            return file;
        std::vector<char> named(std::size_t(status.st_size > 0 ? status.st_size : 255) + 1);
        const ssize_t length = ::readlink(file.c_str(), named.data(), named.size());
        if (length < 0 || std::size_t(length) >= named.size())
            return file; // changed or went meanwhile: the save meets what is there now
        const std::filesystem::path next(std::string(named.data(), std::size_t(length)));
        file = next.is_absolute() ? next : folderOf(file) / next;
    }
}

std::filesystem::path ReplacementFile::stagingFolderOf(const std::filesystem::path& target)
{
    const std::filesystem::path folder = folderOf(target);
    struct stat status { };
    if (::stat(folder.c_str(), &status) == 0 || errno != ENOENT || !folder.has_parent_path())
        return folder;
    const std::filesystem::path parent = folder.parent_path();
    return ::stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? parent : folder;
}

namespace {

thread_local ReplacementFile::SweepOnce* t_sweep = nullptr;

} // namespace

ReplacementFile::SweepOnce::SweepOnce()
    : m_active(t_sweep == nullptr)
{
    if (m_active)
        t_sweep = this;
}

ReplacementFile::SweepOnce::~SweepOnce()
{
    if (m_active)
        t_sweep = nullptr;
}

bool ReplacementFile::removeIfStale(int folder, const char* entry) noexcept
{
    // Only our own regular files, and only when no process holds them: a save in progress keeps
    // its lock until its file is in place or gone.
    const int fd = ::openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {
    }, named {};
    const bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) == 0
        && sameFile(opened, named) && ::unlinkat(folder, entry, 0) == 0;
    ::close(fd);
    return stale;
}

void ReplacementFile::removeStaleTemporaryFiles(const std::filesystem::path& target) noexcept
{
    try {
        const std::filesystem::path folder = stagingFolderOf(target);
        const std::string prefix = TemporaryFileName::prefix(target, folder);
        std::vector<std::string>* found = nullptr;
        if (SweepOnce* sweep = t_sweep) {
            const auto [read, first] = sweep->m_found.try_emplace(folder);
            found = &read->second;
            if (!first) {
                if (found->empty())
                    return;
                const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (folderFd < 0)
                    return;
                ScopeExit closeFolder([folderFd] { ::close(folderFd); });
                std::erase_if(*found, [&](const std::string& entry) {
                    return TemporaryFileName::matches(entry, prefix) && removeIfStale(folderFd, entry.c_str());
                });
                return;
            }
        }
        DIR* directory = ::opendir(folder.c_str());
        if (!directory)
            return;
        ScopeExit closeDirectory([directory] { ::closedir(directory); });
        // Each entry costs a comparison only; within a SweepOnce the temporaries are kept for the
        // other files of the folder.
        const int folderFd = ::dirfd(directory);
        while (const dirent* entry = ::readdir(directory)) {
            if (TemporaryFileName::matches(entry->d_name, prefix)) {
                if (removeIfStale(folderFd, entry->d_name))
                    continue;
            } else if (!found || TemporaryFileName::targetOf(entry->d_name, TemporaryFileName::kSaving).empty()) {
                continue;
            }
            if (found)
                found->emplace_back(entry->d_name);
        }
    } catch (...) {
        // A name that cannot be made (no memory) leaves the temporaries for the next time.
    }
}

} // namespace foundation
