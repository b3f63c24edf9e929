#pragma once
// Watches the folders of the loop index for changes with inotify and hands each burst of changes
// to the index on its own thread. A folder is watched once the index has walked it.
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace loop {

class CFileChangeWatcher {
public:
    struct Changes {
        std::set<std::string> changedFiles; // new, rewritten, moved in or touched
        std::set<std::string> removedPaths; // files and folders deleted or moved away
        std::set<std::string> newFolders; // folders made or moved in, to be walked
        bool overflowed = false; // the kernel dropped events: only a walk of every folder can tell
        bool empty() const { return changedFiles.empty() && removedPaths.empty() && newFolders.empty() && !overflowed; }
    };
    using Sink = std::function<void(Changes&&)>;

    explicit CFileChangeWatcher(Sink sink);
    ~CFileChangeWatcher();
    CFileChangeWatcher(const CFileChangeWatcher&) = delete;
    CFileChangeWatcher& operator=(const CFileChangeWatcher&) = delete;

    // False where inotify is not to be had: the index is then brought up to date on demand only.
    bool isWatching() const { return m_inotify >= 0; }
    // Watches one folder (not what lies below it). False when it cannot (the user's limit of
    // watches reached, the folder gone).
    bool watchFolder(const std::string& folder);
    // Stops watching the folder and every folder below it.
    void forgetFolder(const std::string& folder);
    // Every change the kernel reported before this call reaches the sink, then done runs, on the
    // watcher's thread (on the caller's when nothing is watched).
    void synchronize(std::function<void()> done);

    // Adds to the changes what inotify's records in the bytes say of the watched folders (by watch
    // descriptor); a folder whose watch ended leaves the map. Reading stops at a record cut short.
    static void addChanges(
        const char* records, std::size_t length, std::unordered_map<int, std::string>& folders, Changes& changes);

private:
    void run();
    void drain(Changes& changes);

    Sink m_sink;
    int m_inotify = -1;
    int m_wake = -1; // an eventfd: stop and synchronize requests
    std::mutex m_mutex;
    std::unordered_map<int, std::string> m_folders; // watch descriptor to folder
    std::vector<std::function<void()>> m_pendingSynchronizations;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace loop
