#pragma once
// A file or folder of the computer as the browser shows it: its full path, name and display
// name, the node that contains it (not owned), its type, and for a folder its entries, read
// from disk the first time they are asked for. A symbolic link is an alias: it resolves to its
// target while that exists.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"

class FileNode : public foundation::Object {
public:
    enum NodeType : std::int32_t {
        kVolume = 0, // a mounted volume (the browser sets it)
        kFolder = 1,
        kAlias = 2,
        kOtherFile = 3, // a file that is neither audio nor a movie
        kAIFFFile = 4,
        kWAVEFile = 5,
        kMovieFile = 6,
    };
    // The name of the exception that a folder which cannot be read raises.
    static constexpr const char* kExceptionName = "FileNode";

    // Null when nothing is at the path. An empty display name is the path's last component.
    static foundation::Ref<FileNode> initWithFullPath(
        const std::string& path, FileNode* parent, const std::string& displayName);

    const std::string& fullPath() const { return m_path; }
    // The path's last component.
    std::string name() const;
    const std::string& displayName() const { return m_displayName; }
    FileNode* parent() const { return m_parent; }
    std::int32_t nodeType() const { return m_nodeType; }
    void setNodeType(std::int32_t type) { m_nodeType = type; }

    // A folder (a volume is one too); an alias is not, even of a folder.
    bool isDirectory() const;
    // A folder, or an alias whose target is one: something that has entries.
    bool isContainer() const;
    // The path with every alias on it resolved; none when its target cannot be found.
    std::optional<std::string> resolveFilePath() const;

    // The entries of the folder (or of an alias's folder), without hidden ones, ordered by display
    // name without regard to case. Raises the platform exception named kExceptionName when the
    // folder cannot be read; a node that is no container has none.
    const std::vector<foundation::Ref<FileNode>>& children();
    // The entries are read again when next asked for.
    void invalidateChildren();

private:
    FileNode(std::string path, FileNode* parent, std::string displayName, std::int32_t type);

    std::string m_path;
    FileNode* m_parent;
    std::string m_displayName;
    std::int32_t m_nodeType;
    bool m_childrenRead = false;
    std::vector<foundation::Ref<FileNode>> m_children;
};
