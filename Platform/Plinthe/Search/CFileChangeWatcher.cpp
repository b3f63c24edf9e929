/*
 * Turns inotify records into sets of changed files, removed paths and new folders. One thread
 * sleeps in poll on the inotify descriptor and an eventfd; each turn it takes the waiting
 * synchronizations, drains the events, calls the sink and then answers the synchronizations. The
 * mutex guards the folder map, the waiting list and the stop flag. It is not held while the sink
 * or a done callback runs, so these may call watchFolder() or forgetFolder().
 */
#include "Plinthe/Search/CFileChangeWatcher.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "Plinthe/Search/CIndexedFileReader.h"

namespace loop {

namespace {

// IN_MODIFY is left out, so a long write is reported when the file is closed, not at each step.
// IN_ONLYDIR with IN_DONT_FOLLOW makes adding a watch fail for a plain file or a symbolic link.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_ATTRIB
    | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// The character after the prefix must be a slash: /a/loops/x is below /a/loops, but /a/loops2 is
// not. A folder that itself ends in a slash, such as the root, needs no such test.
bool isBelow(const std::string& path, const std::string& folder)
{
    return path == folder
        || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
            && (folder.back() == '/' || path[folder.size()] == '/'));
}

} // namespace

CFileChangeWatcher::CFileChangeWatcher(Sink sink)
    : m_sink(std::move(sink))
{
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Both descriptors are needed, so if either fails, m_inotify becomes -1 and no thread starts.
    // An eventfd that did open is closed by the destructor.
    if (m_inotify < 0 || m_wake < 0) {
        if (m_inotify >= 0)
            ::close(m_inotify);
        m_inotify = -1;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

CFileChangeWatcher::~CFileChangeWatcher()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    // Requests the thread did not take are answered here, on the destroying thread. The thread has
    // ended by now, and the descriptors it used are closed only after this.
    for (auto& done : m_pendingSynchronizations)
        done();
    if (m_inotify >= 0)
        ::close(m_inotify);
    if (m_wake >= 0)
        ::close(m_wake);
}

bool CFileChangeWatcher::watchFolder(const std::string& folder)
{
    if (m_inotify < 0)
        return false;
    const int descriptor = ::inotify_add_watch(m_inotify, folder.c_str(), kFolderEvents);
    if (descriptor < 0)
        return false;
    std::lock_guard lock(m_mutex);
    // Watching the same directory again yields the same descriptor, so this replaces its path
    // instead of adding a second entry.
    m_folders[descriptor] = folder;
    return true;
}

void CFileChangeWatcher::forgetFolder(const std::string& folder)
{
    if (m_inotify < 0)
        return;
    std::lock_guard lock(m_mutex);
    for (auto entry = m_folders.begin(); entry != m_folders.end();) {
        if (isBelow(entry->second, folder)) {
            ::inotify_rm_watch(m_inotify, entry->first);
            // Erased at once: events still queued for this descriptor, and the IN_IGNORED that
            // ends the watch, then find no folder and are skipped.
            entry = m_folders.erase(entry);
        } else
            ++entry;
    }
}

void CFileChangeWatcher::synchronize(std::function<void()> done)
{
    if (!m_thread.joinable()) {
        done();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_pendingSynchronizations.push_back(std::move(done));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
}

void CFileChangeWatcher::run()
{
    for (;;) {
        pollfd descriptors[2] = { { m_inotify, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
        // An interrupted poll is no failure; the turn goes on, and the non-blocking reads return
        // at once if there is nothing.
        if (::poll(descriptors, 2, -1) < 0 && errno != EINTR)
            return;
        std::uint64_t count;
        // Resets the counter, so several wake-ups cost one turn. It must come before the list is
        // taken: a request added after the swap writes after this read and wakes the next poll,
        // whereas in the reverse order its wake-up could be swallowed.
        [[maybe_unused]] const auto wakeRead = ::read(m_wake, &count, sizeof count);
        // Synchronizations are taken before the events are read: each was asked for after the changes it
        // waits for had queued their events, so the read below holds all of them. Taken after, one asked for
        // while the events were being passed on would be answered before the changes that came just before it.
        std::vector<std::function<void()>> synchronizations;
        bool stopping;
        {
            std::lock_guard lock(m_mutex);
            synchronizations.swap(m_pendingSynchronizations);
            stopping = m_stopping;
        }
        Changes changes;
        drain(changes);
        if (!changes.empty())
            m_sink(std::move(changes));
        for (auto& done : synchronizations)
            done();
        // Tested last, so the final turn still delivers its events and answers the
        // synchronizations it took.
        if (stopping)
            return;
    }
}

void CFileChangeWatcher::drain(Changes& changes)
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
        if (length <= 0)
            return;
        std::lock_guard lock(m_mutex);
        addChanges(buffer, std::size_t(length), m_folders, changes);
    }
}

// The latest event for a path wins, because adding it to one set takes it out of the opposite one:
// a loop file created and then deleted ends up only in removedPaths. A rename arrives as two
// events, so the old name is removed and the new one changed.
void CFileChangeWatcher::addChanges(
    const char* records, std::size_t length, std::unordered_map<int, std::string>& folders, Changes& changes)
{
    for (std::size_t offset = 0; offset + sizeof(inotify_event) <= length;) {
        // The kernel hands whole records, aligned; any other bytes are read as far as they hold one.
        inotify_event event;
        std::memcpy(&event, records + offset, sizeof event);
        const char* name = records + offset + sizeof event;
        // With 40 bytes left and a 16-byte header, 24 remain, so a name length of 32 stops the
        // reading. The loop condition keeps the subtraction from wrapping.
        if (event.len > length - offset - sizeof event)
            return;
        offset += sizeof event + event.len;
        // Tested before the folder lookup, since an overflow record carries the descriptor -1 and
        // would be skipped as unknown.
        if (event.mask & IN_Q_OVERFLOW) {
            changes.overflowed = true;
            continue;
        }
        const auto folder = folders.find(event.wd);
        if (folder == folders.end())
            continue;
        if (event.mask & IN_IGNORED) {
            folders.erase(folder);
            continue;
        }
        // The kernel pads names with zero bytes, so event.len may exceed the name: "beat" in a
        // field of 16 counts as 4.
        const std::size_t nameLength = ::strnlen(name, event.len);
        if (nameLength == 0)
            continue; // the folder itself: its parent reports its removal
        std::string path = folder->second;
        if (path.back() != '/')
            path += '/';
        path.append(name, nameLength);
        // Subfolders matter only when they appear or go; an attribute change on one adds nothing.
        // For loop files, whatever is not a removal counts as a change.
        if (event.mask & IN_ISDIR) {
            if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                changes.removedPaths.erase(path);
                changes.newFolders.insert(path);
            } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
                changes.newFolders.erase(path);
                changes.removedPaths.insert(path);
            }
        } else if (CIndexedFileReader::isLoopFileName(path)) {
            if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
                changes.changedFiles.erase(path);
                changes.removedPaths.insert(path);
            } else {
                changes.removedPaths.erase(path);
                changes.changedFiles.insert(path);
            }
        }
    }
}

} // namespace loop
