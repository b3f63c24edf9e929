/*
 * Tells from a path whether it is a movie to preview, and which type code its content has.
 * isAcceptableVideoFile() first looks up the lower-cased extension in the known list, which
 * touches no file, and reads the content when that fails. fileTypeCode() goes by content alone.
 */
#include "Verdanel/VideoUtilities.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>

#include "Movie/MovieFile.h"

namespace {

std::string lowercaseExtension(const std::string& path)
{
    // "Clip.MOV" gives ".MOV" here and "mov" at the end; a bare ".mov" counts as a name without
    // extension and gives an empty string.
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // The unsigned char matters: std::tolower is undefined for the negative values a plain char
    // can hold.
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

bool isKnownType(const std::string& type)
{
    const std::vector<std::string>& known = VideoUtilities::knownVideoFileTypes();
    return !type.empty() && std::find(known.begin(), known.end(), type) != known.end();
}

} // namespace

const std::vector<std::string>& VideoUtilities::knownVideoFileTypes()
{
    // What the movie layer's demuxers read as movies with pictures, then the DV stream's code.
    static const std::vector<std::string> s_types { "mov", "qt", "mp4", "m4v", "3gp", "3g2", "mj2", "dv", "dif", "m2v",
        "mpg", "mpeg", "avi", "mkv", "webm", "dvc!" };
    return s_types;
}

std::string VideoUtilities::fileTypeCode(const std::string& path)
{
    // With an error code, a failing check answers false instead of throwing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return {};
    if (movie::MovieFile::isDVStream(path))
        return "dvc!";
    try {
        const movie::MovieInfo info = movie::MovieFile::probe(path);
        if (info.kind == movie::MovieKind::kQuickTime)
            return "MooV";
    } catch (const std::exception&) {
    }
    return {};
}

bool VideoUtilities::isAcceptableVideoFile(const std::string& path)
{
    if (isKnownType(lowercaseExtension(path)))
        return true;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    // A DV stream's type code is among the known types.
    if (movie::MovieFile::isDVStream(path))
        return true;
    try {
        return movie::MovieFile::probe(path).hasVideo;
    } catch (const std::exception&) {
        return false;
    }
}
