#include "Plinthe/IO/CRecordingFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <tuple>
#include <unistd.h>

#include "Foundation/TemporaryFileName.h"
#include "Plinthe/IO/CReplacementFile.h"
#include "Plinthe/IO/CSampleConverter.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {

// The name a recovered recording takes: its own, else "<stem> (recovered[ n])<extension>", cut
// (never inside a UTF-8 character) to a name the folder takes.
std::string recoveredName(const std::string& name, int attempt, std::size_t longest)
{
    const std::filesystem::path path(name);
    std::string stem = attempt == 0 ? name : path.stem().string();
    const std::string tail = attempt == 0
        ? std::string()
        : " (recovered" + (attempt > 1 ? " " + std::to_string(attempt) : "") + ")" + path.extension().string();
    if (stem.size() + tail.size() > longest) {
        std::size_t cut = longest > tail.size() ? longest - tail.size() : 0;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    return stem + tail;
}

// Gives the file in the folder the new name unless a file has it; false when one has it.
bool renameWithoutReplacing(int folder, const char* from, const char* to, int& error)
{
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
    if (error != EINVAL && error != ENOSYS)
        return false;
    // A file system that cannot rename so: a second name, then the first one goes.
    if (::linkat(folder, from, folder, to, 0) != 0) {
        error = errno;
        return false;
    }
    ::unlinkat(folder, from, 0);
    return true;
}

} // namespace

CRecordingFileWriter::CRecordingFileWriter(
    const std::filesystem::path& path, const IFileParserRef& parser, const FormatInfo& source)
    : m_source(source)
{
    if (!parser || !parser->getFormatInfo(m_file) || !m_file.isSupported() || !m_source.isSupported()
        || m_source.mChannelsPerFrame != m_file.mChannelsPerFrame)
        throw zeltrix::CParamException("CRecordingFileWriter: the recording's formats do not fit");
    std::error_code error;
    const bool isNew = !std::filesystem::exists(path, error);
    m_writer = new CAIFWriter(path, parser, isNew, CReplacementFile::Kind::Recording);
    m_writer->keepWrittenOnFailure();
    m_folder = CReplacementFile::folderOf(path);
}

void CRecordingFileWriter::write(const void* data, std::uint64_t firstSample, std::uint64_t sampleCount)
{
    const std::uint32_t channels = m_source.mChannelsPerFrame;
    if (sampleCount % channels != 0 || firstSample % channels != 0)
        throw zeltrix::CParamException("CRecordingFileWriter::write: positions must be whole frames");
    const std::size_t frames = std::size_t(sampleCount / channels);
    // A file open in a folder removed meanwhile can still be written, but the user who removed
    // it expects the recording to stop.
    std::error_code error;
    if (!std::filesystem::is_directory(m_folder, error))
        throw zeltrix::CException(zeltrix::CException::kGeneric, "The folder \"%s\" was removed", m_folder.c_str());
    m_block.resize(frames * m_file.mBytesPerFrame);
    CSampleConverter::convert(m_source, data, m_file, m_block.data(), frames);
    m_writer->write(m_block.data(), firstSample, sampleCount);
    m_holdsFrames = m_holdsFrames || frames > 0;
}

void CRecordingFileWriter::close()
{
    if (m_holdsFrames)
        m_writer->close();
    else
        m_writer->abandon();
}

bool CRecordingFileWriter::closeAfterFailure()
{
    close();
    return m_holdsFrames;
}

std::vector<CRecordingFileWriter::Recovered> CRecordingFileWriter::recoverInterrupted(
    const std::filesystem::path& folder)
{
    std::vector<Recovered> recovered;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return recovered;
    const int folderFd = ::dirfd(directory);
    const std::size_t longest = foundation::TemporaryFileName::longestName(folder);
    // Oldest first: of recordings to one name, the earlier takes it.
    std::vector<std::pair<timespec, std::string>> leftovers;
    while (const dirent* entry = ::readdir(directory)) {
        struct stat status { };
        if (!foundation::TemporaryFileName::targetOf(entry->d_name, foundation::TemporaryFileName::kRecording).empty()
            && ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            leftovers.emplace_back(status.st_mtim, entry->d_name);
    }
    std::sort(leftovers.begin(), leftovers.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.tv_sec, a.first.tv_nsec, a.second)
            < std::tie(b.first.tv_sec, b.first.tv_nsec, b.second);
    });
    bool changed = false;
    for (const auto& [modified, name] : leftovers) {
        const int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Only our own regular files that no program holds: a recording under way keeps its lock.
        struct stat opened {
        }, named {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()
            || ::flock(fd, LOCK_EX | LOCK_NB) != 0
            || ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || opened.st_dev != named.st_dev
            || opened.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        double rate = 0.0;
        const std::optional<std::uint64_t> finished = CAIFWriter::finishUnfinished(fd, &rate);
        if (!finished) {
            // Its frames are there but its sizes could not be written: left for the next start.
            ::close(fd);
            continue;
        }
        const std::uint64_t frames = *finished;
        if (frames == 0) {
            // Nothing reached the disk: a recording with no frame is no file.
            ::unlinkat(folderFd, name.c_str(), 0);
            ::close(fd);
            changed = true;
            continue;
        }
        const std::string target
            = foundation::TemporaryFileName::targetOf(name, foundation::TemporaryFileName::kRecording);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::string candidate = recoveredName(target, attempt, longest);
            int error = 0;
            if (renameWithoutReplacing(folderFd, name.c_str(), candidate.c_str(), error)) {
                recovered.push_back({ folder / candidate, frames, rate });
                changed = true;
                break;
            }
            if (error != EEXIST)
                break;
        }
        ::close(fd);
    }
    if (changed)
        ::fsync(folderFd);
    ::closedir(directory);
    return recovered;
}

} // namespace loop
