/*
 * Sorts file system entries into node types. A bare path is examined with fstatat, while an entry
 * read from an open folder brings its directory kind, which settles the matter without that call
 * unless it is unknown. Regular files from both routes are then judged by their first bytes and
 * their path.
 */
#include "Plinthe/Support/NodeTypesHelper.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Support/FileNode.h"

std::int32_t NodeTypesHelper::getNodeType(const std::string& path) { return typeOfEntry(AT_FDCWD, path.c_str(), path); }

std::int32_t NodeTypesHelper::getNodeTypeInFolder(
    int folder, const char* name, const std::string& path, unsigned char kind)
{
    switch (kind) {
    case DT_DIR:
        return FileNode::kFolder;
    case DT_LNK:
        return FileNode::kAlias;
    case DT_REG:
        return typeOfRegularFile(folder, name, path);
    // Some file systems do not report the kind of an entry, so it must be looked up.
    case DT_UNKNOWN:
        return typeOfEntry(folder, name, path);
    default:
        return FileNode::kOtherFile;
    }
}

std::int32_t NodeTypesHelper::typeOfEntry(int folder, const char* name, const std::string& path)
{
    struct stat status { };
    // Links are not followed, so a link to a folder is an alias on both routes. -1 means the entry
    // could not be examined.
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (S_ISLNK(status.st_mode))
        return FileNode::kAlias;
    if (S_ISDIR(status.st_mode))
        return FileNode::kFolder;
    if (!S_ISREG(status.st_mode))
        return FileNode::kOtherFile;
    return typeOfRegularFile(folder, name, path);
}

std::int32_t NodeTypesHelper::typeOfRegularFile(int folder, const char* name, const std::string& path)
{
    std::uint8_t header[12] = {};
    std::size_t size = 0;
    // O_NONBLOCK keeps the open from hanging if the entry has meanwhile been replaced by a FIFO.
    const int file = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file >= 0) {
        const ssize_t got = ::pread(file, header, sizeof header, 0);
        ::close(file);
        // A file that is empty or cannot be read goes on with size 0, so its path still counts.
        size = got > 0 ? std::size_t(got) : 0;
    }
    switch (loop::CFileAudioSource::audioFileKind(header, size, path)) {
    case loop::CFileAudioSource::AudioFileKind::kAIFF:
        return FileNode::kAIFFFile;
    case loop::CFileAudioSource::AudioFileKind::kWAVE:
        return FileNode::kWAVEFile;
    case loop::CFileAudioSource::AudioFileKind::kNone:
        break;
    }
    return isMovieExtension(path) ? FileNode::kMovieFile : FileNode::kOtherFile;
}

bool NodeTypesHelper::isAudioNodeType(std::int32_t type)
{
    return type == FileNode::kAIFFFile || type == FileNode::kWAVEFile;
}

bool NodeTypesHelper::isMovieExtension(const std::string& path)
{
    static const char* const kMovies[] = { ".mov", ".mp4", ".m4v", ".m2v", ".mpg", ".mpeg", ".avi", ".dv", ".mkv" };
    std::string extension = std::filesystem::path(path).extension().string();
    // The extension keeps its dot, so "Clip.MOV" is compared as ".mov".
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::any_of(std::begin(kMovies), std::end(kMovies), [&](const char* movie) { return extension == movie; });
}
