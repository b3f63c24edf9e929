#pragma once
// File helpers of the browser, search and recording interfaces: opening loop files in the
// tagging application, finding a free file name, testing for files, making folders and
// measuring free disk space. Paths are UTF-8 byte strings; everything blocks until done.
#include <cstdint>
#include <string>
#include <vector>

class LoopFileUtilities {
public:
    // The tagging application's identifier, by which its desktop entry is found.
    static constexpr const char* kEditorIdentifier = "com.orvane.TessarynLoopUtility";

    static void openInEditor(const std::string& path);
    // Starts the tagging application with the files to open; relative paths are taken from the
    // current folder. Raises foundation::Exception, naming the first file and what is missing,
    // when the application is not installed or cannot be started.
    static void openEditorWithPaths(const std::vector<std::string>& paths);
    // Opens the folder that holds the file in the desktop's file manager (xdg-open), where the
    // file shows among its neighbours. Raises foundation::Exception, naming the file, when no
    // opener can be started.
    static void revealInFileViewer(const std::string& path);

    // A path in the same folder with the same extension at which nothing exists (not even a
    // dangling link): the path itself when free, else with a count after the delimiter in the
    // base name raised until free ("Take.aif", "Take-1.aif", "Take-2.aif" ...).
    static std::string uniqueFileName(const std::string& path, const std::string& delimiter = "-");
    // Whether a file exists at one of the paths (false for none).
    static bool oneOrMoreFilesExists(const std::vector<std::string>& paths);
    // Makes the folder and the missing folders above it ("~" is the home folder); answers
    // whether a folder now exists there.
    static bool ensureDirectoryExists(const std::string& path);
    // Bytes free for ordinary users on the volume of the path or of its nearest existing
    // folder; 0 for an empty path or when no folder of it can be measured.
    static std::uint64_t calculateFreeDiskSpace(const std::string& path);

    // "~" and "~/..." in the home folder, "~user/..." in that user's; ".", ".." and repeated
    // slashes resolved; no trailing slash.
    static std::string standardizedPath(const std::string& path);
};
