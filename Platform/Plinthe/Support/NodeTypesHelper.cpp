#include "Plinthe/Support/NodeTypesHelper.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>

#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/FileNode.h"

std::int32_t NodeTypesHelper::getNodeType(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0)
        return -1;
    if (S_ISLNK(status.st_mode))
        return FileNode::kAlias;
    if (S_ISDIR(status.st_mode))
        return FileNode::kFolder;
    if (!S_ISREG(status.st_mode))
        return FileNode::kOtherFile;
    if (AudioSource::isFileAIFF(path))
        return FileNode::kAIFFFile;
    if (AudioSource::isFileWAVE(path))
        return FileNode::kWAVEFile;
    if (isMovieExtension(path))
        return FileNode::kMovieFile;
    return FileNode::kOtherFile;
}

bool NodeTypesHelper::isAudioNodeType(std::int32_t type)
{
    return type == FileNode::kAIFFFile || type == FileNode::kWAVEFile;
}

bool NodeTypesHelper::isMovieExtension(const std::string& path)
{
    static const char* const kMovies[] = { ".mov", ".mp4", ".m4v", ".m2v", ".mpg", ".mpeg", ".avi", ".dv", ".mkv" };
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::any_of(std::begin(kMovies), std::end(kMovies), [&](const char* movie) { return extension == movie; });
}
