#pragma once
// The desktop's view of the computer's volumes: the local volumes a user browses (the root and
// the disks mounted for people, not the system's own pseudo file systems and not network shares),
// and a notification centre of its own that announces each volume mounted or unmounted while the
// program runs, with its path under kDevicePathKey. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NotificationCenter.h"

namespace ui {

inline constexpr const char* WorkspaceDidMountNotification = "NSWorkspaceDidMountNotification";
inline constexpr const char* WorkspaceDidUnmountNotification = "NSWorkspaceDidUnmountNotification";

class Workspace {
public:
    // User-info key of the volume's path (a std::string).
    static constexpr const char* kDevicePathKey = "NSDevicePath";

    // The process's workspace; it follows the mount table from its first use on, once the
    // application's event loop exists.
    static Workspace& shared();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    foundation::NotificationCenter& notificationCenter() { return m_center; }
    // The root first, then the other local volumes in the order of the mount table.
    std::vector<std::string> mountedLocalVolumePaths() const;

    // The local volumes a mount table (in the form of /proc/self/mountinfo) lists.
    static std::vector<std::string> localVolumesOfMountTable(const std::string& table);
    // Reads the mount table again and announces what came and went; the watcher calls it.
    void mountTableChanged();

private:
    Workspace();

    class Watcher;
    foundation::NotificationCenter m_center;
    std::vector<std::string> m_volumes;
    std::unique_ptr<Watcher> m_watcher;
};

} // namespace ui
