#include "Plinthe/Support/FileNode.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "Foundation/Exception.h"
#include "Plinthe/Support/NodeTypesHelper.h"

namespace {

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

FileNode::FileNode(std::string path, FileNode* parent, std::string displayName, std::int32_t type)
    : m_path(std::move(path))
    , m_parent(parent)
    , m_displayName(std::move(displayName))
    , m_nodeType(type)
{
}

foundation::Ref<FileNode> FileNode::initWithFullPath(
    const std::string& path, FileNode* parent, const std::string& displayName)
{
    const std::int32_t type = NodeTypesHelper::getNodeType(path);
    if (type < 0)
        return nullptr;
    FileNode* node = new FileNode(path, parent, displayName, type);
    if (node->m_displayName.empty())
        node->m_displayName = node->name();
    return foundation::Ref<FileNode>(node);
}

std::string FileNode::name() const
{
    const std::filesystem::path path(m_path);
    std::string name = path.filename().string();
    if (name.empty()) // a path that ends in '/'
        name = path.parent_path().filename().string();
    return name.empty() ? m_path : name;
}

bool FileNode::isDirectory() const
{
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::symlink_status(m_path, error));
}

bool FileNode::isContainer() const
{
    std::error_code error;
    return std::filesystem::is_directory(m_path, error);
}

std::optional<std::string> FileNode::resolveFilePath() const
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(m_path, error);
    if (error)
        return std::nullopt;
    return resolved.string();
}

const std::vector<foundation::Ref<FileNode>>& FileNode::children()
{
    if (m_childrenRead || !isContainer())
        return m_children;
    std::vector<foundation::Ref<FileNode>> children;
    std::error_code error;
    std::filesystem::directory_iterator entries(m_path, error);
    if (error)
        foundation::Exception::raise(
            kExceptionName, "The folder \"" + m_path + "\" cannot be read: " + error.message());
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error)
            foundation::Exception::raise(
                kExceptionName, "The folder \"" + m_path + "\" cannot be read: " + error.message());
        const std::string name = entries->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        // An entry that went between the listing and the look is left out.
        if (foundation::Ref<FileNode> child = initWithFullPath(entries->path().string(), this, name))
            children.push_back(child);
    }
    std::stable_sort(children.begin(), children.end(),
        [](const auto& a, const auto& b) { return lowercase(a->displayName()) < lowercase(b->displayName()); });
    m_children = std::move(children);
    m_childrenRead = true;
    return m_children;
}

void FileNode::invalidateChildren()
{
    m_children.clear();
    m_childrenRead = false;
}
