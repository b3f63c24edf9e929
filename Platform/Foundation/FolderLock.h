#pragma once
// A turn at the files of one folder among the programs that take it (copies of one program, or
// programs sharing its saves): held while a program judges a file there and puts its successor in
// its place, so that no other judges or replaces a file of the folder in between. It locks the
// folder itself, which outlives every file put in place in it (a lock on a file would go with
// the file that a save replaces). Programs that do not take it are not held back by it. Waits for
// its turn, also for another lock of the same folder in the same process: never take it twice.
#include <filesystem>

namespace foundation {

class FolderLock {
public:
    // Holds nothing where the folder cannot be opened or its file system keeps no locks: the
    // caller's own checks then stand alone.
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace foundation
