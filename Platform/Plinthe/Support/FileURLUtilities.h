#pragma once
// Small helpers over file URLs for the media layer.
#include <string>

namespace loop {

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
