// The favourites: stored as a list of paths in the user defaults, kept twice in memory (the paths
// and the nodes made of them), in alphabetical order of display name. Every change goes through
// the stored list and back, then FavoritesChangedNotification tells the rest of the interface.
#include <algorithm>

#include <QString>

#include "Foundation/NotificationCenter.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Desktop/Workspace.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Files/FileBrowser.h"

const char* const FavoritesChangedNotification = "Favorites Changed Notification";
const char* const kAddFavoriteText = "Add Favorite";
const char* const kRemoveFavoriteText = "Remove Favorite";

namespace {

// The last component of the path, with trailing slashes dropped first: "/Music/Loops/" gives
// "Loops". The root keeps its slash, so "/" stays "/" and does not become an empty name.
std::string favoriteDisplayName(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
}

void postFavoritesChanged() { foundation::NotificationCenter::defaultCenter().post(FavoritesChangedNotification); }

} // namespace

const std::vector<foundation::Ref<FileNode>>& FileBrowser::favorites() const { return m_favorites->nodes; }

const std::vector<std::string>& FileBrowser::favoritePaths() const { return m_favorites->paths; }

// Negative, zero or positive as the first name sorts before, with or after the second. Only the
// display names count, so "/a/Bass" and "/b/bass" compare equal. The third argument is not used.
int FileBrowser::fileNameAlphabeticSort(const std::string& first, const std::string& second, void*)
{
    MAIN_THREAD;
    return QString::fromStdString(favoriteDisplayName(first))
        .compare(QString::fromStdString(favoriteDisplayName(second)), Qt::CaseInsensitive);
}

// Rebuilds both lists from the stored one. Nodes can be fewer than paths, so an index into one
// list must not be used in the other. The former nodes are released here, and a bare pointer to
// one may not outlive this call.
void FileBrowser::loadFavorites()
{
    MAIN_THREAD;
    Favorites& favorites = *m_favorites;
    favorites.nodes.clear();
    favorites.paths.clear();
    // The stored list is the user's file to edit: entries that are no paths are left out.
    if (std::optional<foundation::PropertyList> stored = LoopPreferences::objectForKey(LoopFileBrowserFavoritesKey);
        stored && stored->is(foundation::PropertyList::Type::Array))
        for (const foundation::PropertyList& entry : stored->elements())
            if (entry.is(foundation::PropertyList::Type::String) && !entry.stringValue().empty())
                favorites.paths.push_back(entry.stringValue());
    // Asked once before the loop, since the same list serves every favourite.
    const std::vector<std::string> volumes = ui::Workspace::shared().mountedLocalVolumePaths();
    for (const std::string& path : favorites.paths) {
        foundation::Ref<FileNode> node = FileNode::initWithFullPath(path, nullptr, favoriteDisplayName(path));
        if (!node)
            continue; // kept among the paths, shown nowhere
        // A favourite that is the root of a mounted volume is marked as a volume; the match is on
        // the node's own full path, not on the stored string.
        if (std::find(volumes.begin(), volumes.end(), node->fullPath()) != volumes.end())
            node->setNodeType(FileNode::kVolume);
        favorites.nodes.push_back(node);
    }
    // The controller is told last, when both lists are complete.
    if (m_directoryController)
        m_directoryController->refreshFavorites();
}

// Takes m_favorites->paths as the new truth, stores it sorted and reads it back, which also
// rebuilds the nodes. Callers therefore change the paths first and post the notification after
// this returns. The stable sort leaves paths of equal display name in their former order.
void FileBrowser::updateFavoritesPref()
{
    MAIN_THREAD;
    std::vector<std::string> sorted = m_favorites->paths;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const std::string& a, const std::string& b) { return fileNameAlphabeticSort(a, b, nullptr) < 0; });
    std::vector<foundation::PropertyList> stored;
    for (const std::string& path : sorted)
        stored.emplace_back(path);
    LoopPreferences::setObject(foundation::PropertyList::array(std::move(stored)), LoopFileBrowserFavoritesKey);
    loadFavorites();
}

void FileBrowser::addFavoriteWithPath(const std::string& path)
{
    MAIN_THREAD;
    // Paths are compared as exact strings, so "/Loops" and "/Loops/" are two favourites. A path
    // already listed ends here, with nothing stored and no notification.
    if (favoritesContainsPath(path))
        return;
    m_favorites->paths.push_back(path);
    updateFavoritesPref();
    postFavoritesChanged();
}

void FileBrowser::addFavoritesFromArray(const std::vector<std::string>& paths)
{
    MAIN_THREAD;
    // Each path is checked against the list as it has grown so far, so one that occurs twice in
    // the array is added once. The list is stored and announced once for the whole array.
    for (const std::string& path : paths)
        if (!favoritesContainsPath(path))
            m_favorites->paths.push_back(path);
    updateFavoritesPref();
    postFavoritesChanged();
}

void FileBrowser::addFavoriteWithNode(FileNode* node)
{
    MAIN_THREAD;
    // A folder already among the favourites is not listed twice.
    if (node && !favoritesContainsNode(node))
        m_favorites->paths.push_back(node->fullPath());
    updateFavoritesPref();
    postFavoritesChanged();
}

void FileBrowser::removeFavoriteWithNode(FileNode* node)
{
    MAIN_THREAD;
    Favorites& favorites = *m_favorites;
    auto removePaths = [&favorites](const std::string& path) {
        favorites.paths.erase(std::remove(favorites.paths.begin(), favorites.paths.end(), path), favorites.paths.end());
    };
    // The selected tab decides how the node is matched: on the Favorites tab by identity,
    // elsewhere by its full path, since a node of the Computer tab is another object for the same
    // folder.
    if (node && favoritesTabSelected()) {
        // The node is one of the favourites' own nodes.
        removePaths(node->fullPath());
        // The path is taken out before this, because erasing the node may drop its last reference;
        // node must not be used after it.
        favorites.nodes.erase(std::remove_if(favorites.nodes.begin(), favorites.nodes.end(),
                                  [node](const foundation::Ref<FileNode>& n) { return n.get() == node; }),
            favorites.nodes.end());
    } else if (node) {
        const auto found = std::find_if(favorites.nodes.begin(), favorites.nodes.end(),
            [node](const foundation::Ref<FileNode>& n) { return n->fullPath() == node->fullPath(); });
        // Here a path goes only if a favourite node stands for it; one that got no node in
        // loadFavorites stays stored.
        if (found != favorites.nodes.end()) {
            removePaths(node->fullPath());
            favorites.nodes.erase(found);
        }
    }
    updateFavoritesPref();
    postFavoritesChanged();
}

void FileBrowser::removeFavoriteWithPath(const std::string& path)
{
    MAIN_THREAD;
    std::vector<std::string>& paths = m_favorites->paths;
    // Only the paths are edited; the matching node goes when updateFavoritesPref() rebuilds the
    // nodes.
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    updateFavoritesPref();
    postFavoritesChanged();
}

bool FileBrowser::favoritesContainsPath(const std::string& path) const
{
    MAIN_THREAD;
    const std::vector<std::string>& paths = m_favorites->paths;
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

bool FileBrowser::favoritesContainsNode(const FileNode* node) const
{
    MAIN_THREAD;
    return node && favoritesContainsPath(node->fullPath());
}

// Counts entries of the given array, not distinct favourites: with only A a favourite, the array
// A, A, B gives 2.
std::uint32_t FileBrowser::favoritesContainsPathsFromArray(const std::vector<std::string>& paths) const
{
    MAIN_THREAD;
    return std::uint32_t(std::count_if(
        paths.begin(), paths.end(), [this](const std::string& path) { return favoritesContainsPath(path); }));
}

bool FileBrowser::favoritesContainsAllPathsFromArray(const std::vector<std::string>& paths) const
{
    MAIN_THREAD;
    // The count equals the size only if each entry is found; an empty array gives 0 == 0 and so
    // true.
    return favoritesContainsPathsFromArray(paths) == paths.size();
}
