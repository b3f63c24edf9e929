#include "Application/ZTFolderExpansion.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "Foundation/ReplacementFile.h"
#include "Plinthe/Sources/AudioSource.h"

namespace fs = std::filesystem;

std::string ZTFolderExpansion::canonicalPath(const std::string& path)
{
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (error)
        return fs::path(path).lexically_normal().string();
    return canonical.string();
}

bool ZTFolderExpansion::isLoopFile(const std::string& path) { return AudioSource::isFileAIFFOrWAVE(path); }

bool ZTFolderExpansion::hasLoopFileName(const std::string& path)
{
    std::string extension = fs::path(path).extension().string();
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".aif" || extension == ".aiff" || extension == ".aifc" || extension == ".wav";
}

ZTFolderExpansion::Result ZTFolderExpansion::expand(
    const std::vector<std::string>& paths, const Progress& progress, const std::atomic<bool>* cancel)
{
    Result result;
    // Each folder is read for stale temporaries once, however many loops it holds.
    const foundation::ReplacementFile::SweepOnce sweep;
    std::set<std::string> foldersEntered;
    std::set<std::string> filesListed;
    // The working list grows while it is walked: a folder appends its entries behind it.
    std::vector<std::string> working = paths;
    auto examine = [&](std::size_t i) {
        const std::string path = working[i];
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error)
            return;
        if (fs::is_directory(status)) {
            if (!foldersEntered.insert(canonicalPath(path)).second)
                return;
            result.workingList.push_back(path);
            std::vector<std::string> entries;
            for (fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, error), end;
                 !error && it != end; it.increment(error))
                entries.push_back(it->path().string());
            // Directory order is the file system's; the list sorts by name later, but the
            // working list (and so the selection) should not depend on the disk.
            std::sort(entries.begin(), entries.end());
            working.insert(working.end(), entries.begin(), entries.end());
        } else if (fs::is_regular_file(status) && (isLoopFile(path) || (i < paths.size() && hasLoopFileName(path)))) {
            result.workingList.push_back(path);
            std::string canonical = canonicalPath(path);
            if (filesListed.insert(canonical).second) {
                // What a save of the loop that was killed left beside it goes now.
                foundation::ReplacementFile::removeStaleTemporaryFiles(canonical);
                result.loopFiles.push_back(std::move(canonical));
            }
        }
    };
    for (std::size_t i = 0; i < working.size(); ++i) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        examine(i);
        if (progress)
            progress(working[i], i + 1, result.loopFiles.size());
    }
    return result;
}
