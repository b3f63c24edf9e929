/*
 * Keeps a list of local volumes and announces how it changes. The list is first parsed from the
 * kernel's mount table; a watcher on the same table then triggers a fresh read, which is compared
 * with the stored list to post mounts and unmounts. The watcher needs a Qt application object, so
 * it may come later than the workspace itself, and until then queries read the table directly.
 */
#include "UI/Desktop/Workspace.h"

#include <algorithm>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>
#include <utility>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "Foundation/ThreadKind.h"

namespace ui {

namespace {

constexpr const char* kMountTable = "/proc/self/mountinfo";

std::string readMountTable()
{
    const int fd = ::open(kMountTable, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string table;
    char bytes[8192];
    // Read to the end in pieces, as files under /proc do not tell their size beforehand. A failed
    // read ends the loop too, keeping what came before it.
    for (;;) {
        const ssize_t count = ::read(fd, bytes, sizeof bytes);
        if (count <= 0)
            break;
        table.append(bytes, std::size_t(count));
    }
    ::close(fd);
    return table;
}

// The mount table writes a space, tab, newline and backslash in a path as an octal escape.
std::string unescapeMountPath(const std::string& field)
{
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // In "My\040Disk" the digits 040 are octal for 32, a space, giving "My Disk". A backslash
        // without three octal digits after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                path += char(std::stoi(digits, nullptr, 8));
                // Moves to the last digit; the loop's own step then passes it.
                i += 3;
                continue;
            }
        }
        path += field[i];
    }
    return path;
}

// Matches whole path components: "/mnt" covers "/mnt" and "/mnt/disk" but not "/mntold".
bool startsWithFolder(const std::string& path, const char* folder)
{
    const std::string prefix(folder);
    return path == prefix
        || (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/');
}

// Disks a person put there: a block device, not one of the system's own folders.
bool isLocalVolume(const std::string& mountPoint, const std::string& type, const std::string& source)
{
    // The root counts whatever its source is, so this comes before the device test.
    if (mountPoint == "/")
        return true;
    if (source.compare(0, 5, "/dev/") != 0 || type == "squashfs")
        return false;
    // Must come before the system folders below: "/run/media/disk" would otherwise be refused as
    // part of "/run".
    if (startsWithFolder(mountPoint, "/run/media") || startsWithFolder(mountPoint, "/media")
        || startsWithFolder(mountPoint, "/mnt"))
        return true;
    for (const char* system : { "/boot", "/dev", "/proc", "/sys", "/run", "/snap", "/var", "/usr", "/etc", "/tmp" })
        if (startsWithFolder(mountPoint, system))
            return false;
    return true;
}

} // namespace

// Reads the mount table again whenever the kernel marks it changed.
class Workspace::Watcher {
public:
    explicit Watcher(Workspace& workspace)
        : m_fd(::open(kMountTable, O_RDONLY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        // The kernel signals a changed mount table as an exceptional condition, not as new data to
        // read, hence the Exception type.
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Exception);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this, &workspace] {
            // The change stays flagged until the table is read from the start again.
            char bytes[4096];
            ::lseek(m_fd, 0, SEEK_SET);
            // The bytes are thrown away; mountTableChanged reads the table through a descriptor of
            // its own.
            while (::read(m_fd, bytes, sizeof bytes) > 0) { }
            workspace.mountTableChanged();
        });
    }
    ~Watcher()
    {
        // The notifier goes first, as it must not watch a descriptor that is already closed.
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

Workspace& Workspace::shared()
{
    MAIN_THREAD;
    static Workspace* const s_workspace = new Workspace;
    // Tried on each call, so a workspace first used before the application object exists gets its
    // watcher on a later call.
    if (!s_workspace->m_watcher && QCoreApplication::instance())
        s_workspace->m_watcher = std::make_unique<Watcher>(*s_workspace);
    return *s_workspace;
}

Workspace::Workspace()
    : m_volumes(localVolumesOfMountTable(readMountTable()))
{
    MAIN_THREAD;
}

Workspace::~Workspace() = default;

std::vector<std::string> Workspace::mountedLocalVolumePaths() const
{
    MAIN_THREAD;
    // Without a watcher no event refreshes m_volumes, so the table is read afresh.
    return m_watcher ? m_volumes : localVolumesOfMountTable(readMountTable());
}

std::vector<std::string> Workspace::localVolumesOfMountTable(const std::string& table)
{
    MAIN_THREAD;
    // Put in beforehand, so the root leads the list even when the table is empty or unreadable;
    // its own line is then dropped as a duplicate.
    std::vector<std::string> volumes { "/" };
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, word;
        if (!(fields >> id >> parent >> device >> root >> mountPoint))
            continue;
        // The optional fields vary in number, so words are skipped up to the dash. In "36 25 8:1 /
        // /mnt/a rw shared:1 - ext4 /dev/sda1 rw" this passes "rw" and "shared:1", leaving ext4 as
        // type and /dev/sda1 as source.
        while (fields >> word && word != "-") { }
        std::string type, source;
        if (word != "-" || !(fields >> type >> source))
            continue;
        const std::string path = unescapeMountPath(mountPoint);
        if (isLocalVolume(path, type, source) && std::find(volumes.begin(), volumes.end(), path) == volumes.end())
            volumes.push_back(path);
    }
    return volumes;
}

void Workspace::mountTableChanged()
{
    MAIN_THREAD;
    std::vector<std::string> now = localVolumesOfMountTable(readMountTable());
    // Stored before anything is posted, so an observer that asks for the volumes gets the new
    // list. From "/, /mnt/a" to "/, /mnt/b" it announces /mnt/b mounted, then /mnt/a unmounted.
    const std::vector<std::string> before = std::exchange(m_volumes, now);
    for (const std::string& path : now)
        if (std::find(before.begin(), before.end(), path) == before.end())
            m_center.post(WorkspaceDidMountNotification, nullptr, { { kDevicePathKey, path } });
    for (const std::string& path : before)
        if (std::find(now.begin(), now.end(), path) == now.end())
            m_center.post(WorkspaceDidUnmountNotification, nullptr, { { kDevicePathKey, path } });
}

} // namespace ui
