// Input: the bytes of one read from inotify, as the loop index's folder watcher reads them, for two
// watched folders. Whatever they hold (records cut short, names without their terminator, lengths
// past the end), every path they give lies below a watched folder and holds no NUL, nothing is read
// outside the bytes, and the watched folders only ever lose a watch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "Plinthe/Search/CFileChangeWatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unordered_map<int, std::string> folders { { 1, "/loops" }, { 2, "/loops/Drums/" } };
    loop::CFileChangeWatcher::Changes changes;
    loop::CFileChangeWatcher::addChanges(reinterpret_cast<const char*>(data), size, folders, changes);
    if (folders.size() > 2 || (folders.count(1) && folders[1] != "/loops")
        || (folders.count(2) && folders[2] != "/loops/Drums/"))
        std::abort();
    for (const auto* paths : { &changes.changedFiles, &changes.removedPaths, &changes.newFolders })
        for (const std::string& path : *paths)
            if (path.rfind("/loops/", 0) != 0 || path.size() == 7 || path.find('\0') != std::string::npos)
                std::abort();
    return 0;
}
