#pragma once
// A file's path as the tagging window shows it: the whole path as written, folders joined by "/"
// as the file manager and the shell show them, never URL-encoded. Kept apart from the window's
// controller so that the file list, the tag model and the save controller show paths alike.
// Main thread only.
#include <string>

class ZTPathText {
public:
    static std::string macPathFromUnixPath(const std::string& path);
};
