#pragma once
// A file's path as the tagging window shows it: its folders joined by colons from the top, with
// a file in the converted-files folder named together with that folder. Kept apart from the
// window's controller so that the file list and the save controller can show paths without it.
// Main thread only.
#include <string>

class ZTPathText {
public:
    static std::string macPathFromUnixPath(const std::string& path);
};
