#pragma once
// Turns the paths given to the file list (files and folders, from the open panel, a drop or
// another program) into the loop files to list; files inside folders that are not loop files
// are left out without a word. Folders are walked to every depth; each folder
// is entered once by its canonical path, so a symbolic link back to a parent ends instead of
// looping; every file is named by its canonical path, so two names of one file are one entry.
// Reads only directory entries and file headers, so it may run on a worker thread. What saves of
// the loop files found that were killed left beside them is removed, each folder read for it once.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class ZTFolderExpansion {
public:
    struct Result {
        // Every path met, folders included, in the order met: what the list selects afterwards
        // and what decides whether the progress sheet is shown.
        std::vector<std::string> workingList;
        // The AIFF and WAV files among them, canonical, each once, in the order met.
        std::vector<std::string> loopFiles;
    };
    // Told of each path once it is examined, with the number of paths examined so far (folders
    // too) and of loop files found among them.
    using Progress = std::function<void(const std::string& path, std::size_t pathsMet, std::size_t loopFilesFound)>;

    // Stops early, with what was found so far, once cancel becomes true.
    static Result expand(const std::vector<std::string>& paths, const Progress& progress = {},
        const std::atomic<bool>* cancel = nullptr);
    // The file's path with every link and "." or ".." resolved; the path itself when it does
    // not exist.
    static std::string canonicalPath(const std::string& path);
    static bool isLoopFile(const std::string& path);
    // The name says AIFF or WAV. A file given by name (not found in a folder) with such a name
    // is kept whatever it holds, so that the user learns why it cannot be read.
    static bool hasLoopFileName(const std::string& path);
};
