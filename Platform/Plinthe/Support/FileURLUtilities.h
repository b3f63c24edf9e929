#pragma once
// Small helpers over file URLs for the media layer.
#include <filesystem>
#include <string>

namespace loop {

// The "file://" URL of a path (a relative one is taken from the current folder), every byte a
// URL path may not hold percent-escaped: "#", "?", "%", spaces, quotes, bytes that are not UTF-8.
// The only way a URL is made of a path, so that any legal file name opens.
std::string fileURLOfPath(const std::filesystem::path& path);
// True for a URL of the "file" scheme (any case).
bool isFileURL(const std::string& url);
// The local path of a "file:" URL; empty for other schemes, remote hosts and
// malformed URLs.
std::string fileURLToPath(const std::string& url);
// How a source's file is shown: style 0 the file name, any other style the
// full path. A URL that is not a local file shows as itself (style 0: its
// last component).
std::string fileStringOfURL(const std::string& url, int style);

} // namespace loop
