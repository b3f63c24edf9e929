/*
 * Represents files and folders as a tree that is read from disk one level at a time.
 * initWithFullPath makes a node after checking its type; children() lists a folder on first use,
 * has helper threads judge the entries' types if there are many, and caches the sorted nodes until
 * invalidateChildren(). Child nodes point back to their parent without owning it, so the parent
 * must outlive any use of that pointer.
 */
#include "Plinthe/Support/FileNode.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <dirent.h>

#include "Foundation/Exception.h"
#include "Plinthe/Support/NodeTypesHelper.h"

namespace {

std::string lowercase(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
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
    // "/Music/" has an empty last component, so its parent path "/Music" gives "Music"; "/" has no
    // name at all and is returned whole.
    if (name.empty()) // a path that ends in '/'
        name = path.parent_path().filename().string();
    return name.empty() ? m_path : name;
}

bool FileNode::isDirectory() const
{
    std::error_code error;
    // symlink_status looks at the link itself, so an alias of a folder answers false, as does a
    // path that cannot be examined.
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
    DIR* folder = ::opendir(m_path.c_str());
    if (!folder)
        foundation::Exception::raise(
            kExceptionName, "The folder \"" + m_path + "\" cannot be read: " + std::strerror(errno));
    // The names first, then each entry's kind, looked at relative to the open folder: a file's
    // kind needs its first bytes, which for a large folder several threads read side by side.
    struct Entry {
        std::string name;
        unsigned char kind;
        std::int32_t type = -1;
    };
    std::vector<Entry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        // This also drops "." and "..".
        if (entry->d_name[0] != '.')
            entries.push_back({ entry->d_name, entry->d_type });
    }
    // Saved first because closedir may change errno.
    if (const int failure = errno) {
        ::closedir(folder);
        foundation::Exception::raise(
            kExceptionName, "The folder \"" + m_path + "\" cannot be read: " + std::strerror(failure));
    }
    const std::string prefix = m_path.empty() || m_path.back() == '/' ? m_path : m_path + '/';
    // The descriptor belongs to the open folder, so closedir has to wait until every helper has
    // been joined.
    const int descriptor = ::dirfd(folder);
    // Each thread writes only the entries of its own range, so no lock is needed. An exception
    // leaving a helper thread would end the process, hence the catch inside.
    auto judge = [&](std::size_t begin, std::size_t end) noexcept {
        for (std::size_t i = begin; i < end; ++i) {
            try {
                entries[i].type = NodeTypesHelper::getNodeTypeInFolder(
                    descriptor, entries[i].name.c_str(), prefix + entries[i].name, entries[i].kind);
            } catch (const std::exception&) {
                entries[i].type = -1; // left out, as an entry that went
            }
        }
    };
    constexpr std::size_t kEntriesPerThread = 512;
    // hardware_concurrency may answer 0, which the clamp turns into 1.
    const std::size_t cores = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    const std::size_t threads = std::clamp<std::size_t>(entries.size() / kEntriesPerThread, 1, cores);
    if (threads == 1) {
        judge(0, entries.size());
    } else {
        std::vector<std::thread> helpers;
        // Rounded up so that no entry is left over. With four cores, 2050 entries give 2050 / 512
        // = 4 threads and a share of 513; the last range starts at 1539 and is cut from 2052 to
        // 2050.
        const std::size_t share = (entries.size() + threads - 1) / threads;
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(judge, std::min(t * share, entries.size()), std::min((t + 1) * share, entries.size()));
        judge(0, std::min(share, entries.size()));
        for (std::thread& helper : helpers)
            helper.join();
    }
    ::closedir(folder);
    std::vector<std::pair<std::string, foundation::Ref<FileNode>>> sorted;
    sorted.reserve(entries.size());
    for (Entry& entry : entries) {
        // An entry that went between the listing and the look is left out.
        if (entry.type < 0)
            continue;
        // Key and path are made before the name is moved into the node.
        std::string key = lowercase(entry.name);
        std::string path = prefix + entry.name;
        sorted.emplace_back(std::move(key),
            foundation::Ref<FileNode>(new FileNode(std::move(path), this, std::move(entry.name), entry.type)));
    }
    // Names that differ only in case have equal keys and keep their listing order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<foundation::Ref<FileNode>> children;
    children.reserve(sorted.size());
    for (auto& entry : sorted)
        children.push_back(std::move(entry.second));
    // Set only after everything succeeded, so a listing that raised is tried again on the next
    // call.
    m_children = std::move(children);
    m_childrenRead = true;
    return m_children;
}

void FileNode::invalidateChildren()
{
    m_children.clear();
    m_childrenRead = false;
}
