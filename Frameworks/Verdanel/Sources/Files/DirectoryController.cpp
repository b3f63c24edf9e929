/*
 * Runs the browser's two folder tables, Computer and Favorites, keeping a root folder, a cache of
 * rows and a history for each. A null root or history entry stands for the top level, where the
 * rows are the mounted volumes or the favourites. Navigation records or moves the history
 * position, sets the root and refreshes the controls; setting the root marks the cached rows
 * stale, and numberOfRows reads them again on demand. awakeFromNib must run first, since moving
 * through a history needs at least one entry. The view may be null, and the favourites themselves
 * are kept by FileBrowser.
 */
#include "Verdanel/Files/DirectoryController.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include <sys/stat.h>

#include "Foundation/Exception.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Plinthe/Support/NodeTypesHelper.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Desktop/Workspace.h"
#include "Verdanel/Files/BrowserText.h"
#include "Verdanel/Files/FileBrowser.h"
#include "Verdanel/Files/LocalizedFormat.h"
#include "Verdanel/LoopFileUtilities.h"
#include "Verdanel/LoopHostApplication.h"
#include "Zeltrix/CURL.h"

namespace {

namespace fs = std::filesystem;
using DirectoryNodes = std::vector<foundation::Ref<FileNode>>;
using DirectoryView = DirectoryControllerView;

bool isAudio(const FileNode* node) { return node && NodeTypesHelper::isAudioNodeType(node->nodeType()); }

bool isMovie(const FileNode* node) { return node && node->nodeType() == FileNode::kMovieFile; }

bool pathExists(const std::string& path)
{
    // lstat looks at a link itself, so a link whose target is gone still counts as existing.
    // existingPath depends on this to tell a missing file from a broken link.
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

bool isDirectoryAt(const std::string& path)
{
    // The overload with an error code reports a missing or unreadable path as false instead of
    // throwing. Unlike pathExists, it follows links.
    std::error_code error;
    return fs::is_directory(path, error);
}

// History entries are equal when they stand for the same folder (or both for the top level).
bool sameEntry(const FileNode* a, const FileNode* b) { return a == b || (a && b && a->fullPath() == b->fullPath()); }

std::string parentOfPath(const std::string& path)
{
    // "/a/b/" gives "/a", and "/a" gives "/". The root, an empty path and a name without a slash
    // come back unchanged, which is how the loops in pathItems know that there is nothing further
    // up.
    if (path.size() <= 1)
        return path;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return trimmed;
    return slash == 0 ? std::string("/") : trimmed.substr(0, slash);
}

[[noreturn]] void raiseInvalidTab()
{
    foundation::Exception::raise(foundation::kInternalInconsistencyException, "Invalid FileBrowser tab selected");
}

} // namespace

DirectoryController::DirectoryController(FileBrowser& browser)
    : m_browser(browser)
    , m_computerFavoriteButton(foundation::make<foundation::Object>())
    , m_favoritesFavoriteButton(foundation::make<foundation::Object>())
    , m_contextualMenu(foundation::make<foundation::Object>())
{
}

DirectoryController::~DirectoryController() = default;

void DirectoryController::awakeFromNib()
{
    MAIN_THREAD;
    for (History& history : m_history)
        history.clear();
    loadMountPoints();
    // Every browser shows the favourites as they are, whichever browser changed them.
    m_favoritesObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        FavoritesChangedNotification, {}, [this](const foundation::Notification&) { favoritesChanged(); });
    // Both positions are reset before the first entries go in. With an empty history and position
    // 0, addHistoryNode simply inserts, so each tab starts with its current root as its one entry.
    m_historyLocation[DirectoryView::kComputer] = m_historyLocation[DirectoryView::kFavorites] = 0;
    computerAddHistoryNode(m_computerRoot.get());
    favoritesAddHistoryNode(m_favoritesRoot.get());
    reload(DirectoryView::kComputer);
    reload(DirectoryView::kFavorites);
    updateComputerUI();
    updateFavoritesUI();
}

std::string DirectoryController::displayNameOfPath(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
}

void DirectoryController::loadMountPoints()
{
    DirectoryNodes volumes;
    // A volume for which no node can be made is left out. The list is built apart and moved in at
    // the end, so an exception on the way leaves the former mount points in place.
    for (const std::string& path : ui::Workspace::shared().mountedLocalVolumePaths())
        if (foundation::Ref<FileNode> node = FileNode::initWithFullPath(path, nullptr, displayNameOfPath(path))) {
            node->setNodeType(FileNode::kVolume);
            volumes.push_back(node);
        }
    m_mountPoints = std::move(volumes);
}

const DirectoryNodes& DirectoryController::favorites() const { return m_browser.favorites(); }

// Trees and rows

DirectoryController::Tab DirectoryController::selectedTab() const
{
    MAIN_THREAD;
    // Falls back to the Computer tab when Favorites is not selected, whereas tabOrRaise raises an
    // exception if neither tab is.
    return m_browser.favoritesTabSelected() ? DirectoryView::kFavorites : DirectoryView::kComputer;
}

DirectoryController::Tab DirectoryController::tabOrRaise() const
{
    if (m_browser.computerTabSelected())
        return DirectoryView::kComputer;
    if (m_browser.favoritesTabSelected())
        return DirectoryView::kFavorites;
    raiseInvalidTab();
}

FileNode* DirectoryController::root(Tab tab) const
{
    return tab == DirectoryView::kComputer ? m_computerRoot.get() : m_favoritesRoot.get();
}

void DirectoryController::setRoot(Tab tab, FileNode* node)
{
    (tab == DirectoryView::kComputer ? m_computerRoot : m_favoritesRoot) = node;
    // The history is not touched here: callers add or move to the matching entry themselves, so
    // that going back does not record a new step.
    reload(tab);
}

void DirectoryController::setComputerRoot(FileNode* node) { setRoot(DirectoryView::kComputer, node); }

void DirectoryController::setFavoritesRoot(FileNode* node) { setRoot(DirectoryView::kFavorites, node); }

void DirectoryController::setTopFavorite(FileNode* node)
{
    MAIN_THREAD;
    if (!node)
        foundation::Exception::raise(
            foundation::kInternalInconsistencyException, "Top favorite should never be set to nil");
    m_topFavorite = node;
}

void DirectoryController::reload(Tab tab)
{
    // The rows are marked stale before the view is told, because the view may ask for the row
    // count while it reloads.
    m_rowsRead[tab] = false;
    if (m_view)
        m_view->reloadTable(tab);
}

DirectoryNodes DirectoryController::childrenForComputerNode(FileNode* node) const
{
    MAIN_THREAD;
    // At the top level there is no folder to read, so the mounted volumes stand in as the
    // children.
    return node ? node->children() : m_mountPoints;
}

DirectoryNodes DirectoryController::childrenForFavoritesNode(FileNode* node) const
{
    MAIN_THREAD;
    return node ? node->children() : m_browser.favorites();
}

int DirectoryController::numberOfRows(Tab tab) const
{
    MAIN_THREAD;
    if (!m_rowsRead[tab]) {
        // A folder that can no longer be read shows empty.
        try {
            m_rows[tab] = tab == DirectoryView::kComputer ? childrenForComputerNode(m_computerRoot.get())
                                                          : childrenForFavoritesNode(m_favoritesRoot.get());
        } catch (const std::exception&) {
            m_rows[tab].clear();
        }
        // Set after a failed read too, so an unreadable folder is not tried again for each row the
        // view asks about; the next reload tries it afresh.
        m_rowsRead[tab] = true;
    }
    return int(m_rows[tab].size());
}

FileNode* DirectoryController::itemAtRowInTable(int row, Tab tab) const
{
    MAIN_THREAD;
    // Asking for the count comes first because it fills the row cache when that is stale. The
    // pointer returned is owned by the cache, so a caller that may cause the rows to be read again
    // must hold a reference.
    const int count = numberOfRows(tab);
    return row >= 0 && row < count ? m_rows[tab][std::size_t(row)].get() : nullptr;
}

FileNode* DirectoryController::itemAtRow(int row) const { return itemAtRowInTable(row, tabOrRaise()); }

FileNode* DirectoryController::selectedItem() const
{
    MAIN_THREAD;
    const Tab tab = tabOrRaise();
    if (!m_view)
        return nullptr;
    const std::vector<int> rows = m_view->selectedRows(tab);
    // When several rows are selected, the last one in the view's list stands for the selection,
    // here as in the other methods that need a single item.
    return rows.empty() ? nullptr : itemAtRowInTable(rows.back(), tab);
}

// Selection and opening

void DirectoryController::previewSelection(Tab tab, int row)
{
    // openRow looks the row up in the selected tab, not in this argument, so callers must first
    // make sure that the two are the same, as tableViewSelectionDidChange does.
    FileNode* node = itemAtRowInTable(row, tab);
    // The same as opening the row without a double click.
    if ((isAudio(node) && m_browser.singleClickPreview()) || isMovie(node))
        openRow(row, false);
    else
        m_browser.previewFile(nullptr);
}

void DirectoryController::tableViewSelectionDidChange(Tab tab)
{
    MAIN_THREAD;
    if (!m_view)
        return;
    if (tab == DirectoryView::kComputer) {
        // A change in the table of the tab that is not selected must not disturb the preview or
        // the file information.
        if (!m_browser.computerTabSelected())
            return;
        const std::vector<int> rows = m_view->selectedRows(tab);
        if (rows.empty())
            m_browser.previewFile(nullptr);
        else
            previewSelection(tab, rows.back());
        updateComputerFavoriteButton();
        return;
    }
    if (!m_browser.favoritesTabSelected())
        return;
    const std::vector<int> rows = m_view->selectedRows(tab);
    if (rows.empty()) {
        m_browser.previewFile(nullptr);
    } else {
        updateFavoritesFavoriteButton();
        FileNode* node = itemAtRowInTable(rows.back(), tab);
        if (node) {
            // The path is remembered so that favoritesChanged can select the same favourite again
            // after the rows have been read anew.
            setSelectedFavoritePath(node->fullPath());
            if (pathExists(node->fullPath())) {
                previewSelection(tab, rows.back());
            } else {
                // A favourite whose folder has gone shows what is known of it.
                const std::string path = node->fullPath();
                m_browser.previewFile(nullptr);
                m_browser.stopPreview();
                m_browser.setPreviewNode(nullptr);
                m_browser.setFileInfoTextForNoFile(path);
            }
        }
    }
    updateFavoritesFavoriteButton();
}

void DirectoryController::openRow(int row, bool wasDoubleClicked)
{
    MAIN_THREAD;
    // Held by reference because opening a folder replaces the rows, and with them perhaps the last
    // owner of this node.
    foundation::Ref<FileNode> node(itemAtRow(row));
    if (!node)
        return;
    if (node->isContainer()) {
        expandItem(node.get());
    } else if (isAudio(node.get())) {
        // Selecting the row has already previewed it.
        if (!(wasDoubleClicked && m_browser.singleClickPreview()))
            m_browser.previewFile(node.get());
    } else if (isMovie(node.get())) {
        if (wasDoubleClicked) {
            m_browser.previewFile(node.get());
        } else {
            // A single click on a movie shows its information without playing it; a double click
            // is needed for the preview.
            m_browser.stopPreview();
            m_browser.setPreviewNode(node.get());
            m_browser.setFileInfoTextForNode(node.get());
            if (!LoopHostApplication::shared() || !LoopHostApplication::shared()->currentDocument())
                m_browser.disablePreviewButtons();
        }
    }
}

void DirectoryController::expandItem(FileNode* item)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE_DESCRIBED(item != nullptr, "[[theItem class] isEqual:[FileNode class]]");
    // The item usually comes from the row cache, which setRoot marks stale; the reference keeps it
    // alive until the history has its own.
    foundation::Ref<FileNode> node(item);
    // An alias that leads nowhere is not opened, and the root and history stay as they are.
    if (node->nodeType() == FileNode::kAlias && !node->resolveFilePath())
        return;
    const Tab tab = tabOrRaise();
    {
        // A folder that cannot be read stays closed, and the alert says why.
        ui::ActionSubject subject(node->fullPath());
        // The children are read here for the sake of a possible exception: it must come before the
        // root and the history change, or the browser would be left in a folder it cannot show.
        node->children();
    }
    // Only a step down from the top level sets the top favourite. Deeper steps keep it, so that
    // pathItems can build the path up to the favourite the user started from.
    if (tab == DirectoryView::kFavorites && !m_favoritesRoot)
        setTopFavorite(node.get());
    setRoot(tab, node.get());
    addHistoryNode(tab, node.get());
    deselectAll(tab);
    updateUI();
}

void DirectoryController::deselectAll(Tab tab)
{
    if (m_view)
        m_view->deselectAll(tab);
}

// Histories

void DirectoryController::addHistoryNode(Tab tab, FileNode* entry)
{
    // Index 0 is the newest entry and the position marks the current one. With C, B, A and
    // position 1, opening C again just moves to position 0. Opening D instead drops C and inserts
    // D, leaving D, B, A at position 0.
    History& history = m_history[tab];
    int& position = m_historyLocation[tab];
    if (position > 0 && sameEntry(history[std::size_t(position - 1)].get(), entry)) {
        --position;
        return;
    }
    if (position > 0) {
        history.erase(history.begin(), history.begin() + position);
        position = 0;
    }
    history.insert(history.begin(), foundation::Ref<FileNode>(entry));
}

void DirectoryController::invalidateForwardHistory()
{
    MAIN_THREAD;
    const Tab tab = tabOrRaise();
    History& history = m_history[tab];
    int& position = m_historyLocation[tab];
    // Entries before the position are the ones forward would reach; once they are erased, the
    // current entry is at index 0.
    if (position > 0)
        history.erase(history.begin(), history.begin() + position);
    position = 0;
}

std::optional<DirectoryController::History> DirectoryController::backArray(Tab tab) const
{
    MAIN_THREAD;
    const History& history = m_history[tab];
    // Older entries follow the current one: with D, B, A and position 0 the result is B, A, the
    // nearest step first. At the oldest entry there is no result rather than an empty list.
    const std::size_t first = std::size_t(m_historyLocation[tab]) + 1;
    if (first >= history.size())
        return std::nullopt;
    return History(history.begin() + std::ptrdiff_t(first), history.end());
}

std::optional<DirectoryController::History> DirectoryController::forwardArray(Tab tab) const
{
    MAIN_THREAD;
    const int position = m_historyLocation[tab];
    if (position <= 0)
        return std::nullopt;
    const History& history = m_history[tab];
    // With position 2 this returns entries 0 and 1, newest first, so the nearest step forward is
    // the last element, the reverse of backArray.
    return History(history.begin(), history.begin() + position);
}

void DirectoryController::showHistoryEntry(Tab tab)
{
    setRoot(tab, m_history[tab][std::size_t(m_historyLocation[tab])].get());
    updateUI();
    deselectAll(tab);
}

void DirectoryController::goBack(Tab tab)
{
    // The history must hold at least one entry, for with none the limit would be -1 and
    // showHistoryEntry would read outside the list. At the oldest entry the position stays put.
    const int oldest = int(m_history[tab].size()) - 1;
    m_historyLocation[tab] = std::min(m_historyLocation[tab] + 1, oldest);
    showHistoryEntry(tab);
}

void DirectoryController::goForward(Tab tab)
{
    m_historyLocation[tab] = std::max(m_historyLocation[tab] - 1, 0);
    showHistoryEntry(tab);
}

void DirectoryController::moveToIndex(int index)
{
    MAIN_THREAD;
    const Tab tab = tabOrRaise();
    // The index counts from the newest entry, as the history does, and is held to its range.
    // Unlike goBack and goForward, this neither refreshes the controls nor clears the selection.
    m_historyLocation[tab] = std::clamp(index, 0, int(m_history[tab].size()) - 1);
    setRoot(tab, m_history[tab][std::size_t(m_historyLocation[tab])].get());
}

void DirectoryController::computerComputerButtonClicked()
{
    MAIN_THREAD;
    // Null records the top level as a step of its own, so that going back returns to the folder
    // left here.
    computerAddHistoryNode(nullptr);
    setComputerRoot(nullptr);
    updateUI();
    deselectAll(DirectoryView::kComputer);
}

void DirectoryController::computerHomeButtonClicked()
{
    MAIN_THREAD;
    const std::string home = LoopFileUtilities::standardizedPath("~");
    foundation::Ref<FileNode> node = FileNode::initWithFullPath(home, nullptr, displayNameOfPath(home));
    // Without a node for the home folder the click does nothing, and the history gains no entry.
    if (!node)
        return;
    computerAddHistoryNode(node.get());
    setComputerRoot(node.get());
    updateUI();
    deselectAll(DirectoryView::kComputer);
}

void DirectoryController::favoritesAllButtonClicked()
{
    MAIN_THREAD;
    favoritesAddHistoryNode(nullptr);
    setFavoritesRoot(nullptr);
    updateUI();
    deselectAll(DirectoryView::kFavorites);
}

void DirectoryController::changePath(Tab tab, const std::optional<std::string>& path)
{
    MAIN_THREAD;
    // No path means the top level, for which the node stays null. For a path that no longer leads
    // to a folder node the exception comes before the history or the root changes.
    foundation::Ref<FileNode> node;
    if (path) {
        node = FileNode::initWithFullPath(*path, nullptr, displayNameOfPath(*path));
        if (!node) {
            // The folder went since the pop-up was built.
            ui::ActionSubject subject(*path);
            foundation::Exception::raise("FileNode", "The folder no longer exists.");
        }
    }
    addHistoryNode(tab, node.get());
    setRoot(tab, node.get());
    deselectAll(tab);
    updateUI();
}

// Display

void DirectoryController::updateUI()
{
    MAIN_THREAD;
    // With neither tab selected this does nothing, so it can be called in states where tabOrRaise
    // would raise.
    if (m_browser.computerTabSelected())
        updateComputerUI();
    else if (m_browser.favoritesTabSelected())
        updateFavoritesUI();
}

std::vector<DirectoryController::PathItem> DirectoryController::pathItems(
    Tab tab, const std::optional<std::string>& start) const
{
    MAIN_THREAD;
    std::vector<PathItem> items;
    if (start && tab == DirectoryView::kComputer) {
        // Up to the volume the folder lies on: the root, or a volume mounted elsewhere.
        const std::vector<std::string> volumes = ui::Workspace::shared().mountedLocalVolumePaths();
        std::string path = *start;
        for (;;) {
            items.push_back({ displayNameOfPath(path), path });
            // With a volume mounted at "/media/usb", the folder "/media/usb/loops" gives "loops"
            // and "usb", and the climb ends there instead of going on to "/".
            if (path == "/" || std::find(volumes.begin(), volumes.end(), path) != volumes.end())
                break;
            const std::string parent = parentOfPath(path);
            if (parent == path)
                break;
            path = parent;
        }
    } else if (start && m_topFavorite) {
        const std::string& top = m_topFavorite->fullPath();
        std::string path = *start;
        // With the top favourite "/srv/loops" and the folder "/srv/loops/drums", this lists
        // "drums" and "loops". The next parent, "/srv", no longer starts with the favourite's
        // path, so nothing above the favourite is offered.
        while (path.compare(0, top.size(), top) == 0) {
            items.push_back({ displayNameOfPath(path), path });
            const std::string parent = parentOfPath(path);
            if (parent == path)
                break;
            path = parent;
        }
    }
    // The last item stands for the top level and carries no path, which is the form changePath
    // takes for it.
    items.push_back(
        { BrowserText::localized(tab == DirectoryView::kComputer ? "Computer" : "All Favorites"), std::nullopt });
    return items;
}

void DirectoryController::updateTab(Tab tab)
{
    // The navigation buttons follow the current history entry, while the path items follow the
    // root, so callers bring both into step before the update. The position is limited to the list
    // here, and an empty history counts as the top level.
    const History& history = m_history[tab];
    const FileNode* current = history.empty()
        ? nullptr
        : history[std::size_t(std::min<int>(m_historyLocation[tab], int(history.size()) - 1))].get();
    DirectoryView::Navigation navigation;
    navigation.back = backArray(tab).has_value();
    navigation.forward = forwardArray(tab).has_value();
    navigation.topLevel = current != nullptr;
    // The home button is off only when the current entry is the home folder itself; at the top
    // level it stays on.
    navigation.home = !(current && current->fullPath() == LoopFileUtilities::standardizedPath("~"));
    reload(tab);
    updateFavoriteButton(tab);
    FileNode* shown = root(tab);
    if (m_view) {
        m_view->showNavigation(tab, navigation);
        m_view->showPathItems(
            tab, pathItems(tab, shown ? std::optional<std::string>(shown->fullPath()) : std::nullopt));
    }
}

void DirectoryController::updateFavoriteButton(Tab tab)
{
    if (!m_view)
        return;
    const std::vector<int> rows = m_view->selectedRows(tab);
    FileNode* node = rows.empty() ? nullptr : itemAtRowInTable(rows.back(), tab);
    DirectoryView::FavoriteButton button;
    if (!node) {
        // With nothing selected only the title is set, to what the tab's button usually does:
        // adding for Computer, removing for Favorites.
        button.title = BrowserText::localized(tab == DirectoryView::kComputer ? kAddFavoriteText : kRemoveFavoriteText);
    } else if (m_browser.favoritesContainsNode(node)) {
        button = { BrowserText::localized(kRemoveFavoriteText), "removeFavorite:", true };
    } else {
        button = { BrowserText::localized(kAddFavoriteText), "addFavorite:", true };
    }
    m_view->showFavoriteButton(tab, button);
}

void DirectoryController::favoritesChanged()
{
    MAIN_THREAD;
    // The rows are marked stale first, since the selection that follows searches them and must see
    // the changed favourites. With no path remembered, the selection is cleared.
    refreshFavorites();
    selectFileWithPathInTable(
        m_selectedFavoritePath.empty() ? std::nullopt : std::optional<std::string>(m_selectedFavoritePath),
        DirectoryView::kFavorites);
    updateComputerFavoriteButton();
    updateFavoritesFavoriteButton();
}

// Keeping in step

void DirectoryController::refreshFavorites() { reload(DirectoryView::kFavorites); }

void DirectoryController::pruneHistory(Tab tab)
{
    MAIN_THREAD;
    History& history = m_history[tab];
    // Entries are compared by pointer with the current one. The pointer stays valid because the
    // old list keeps its nodes until it is replaced at the end.
    const FileNode* current = history[std::size_t(m_historyLocation[tab])].get();
    History kept;
    int position = 0;
    bool currentKept = false;
    for (std::size_t i = 0; i < history.size(); ++i) {
        FileNode* entry = history[i].get();
        // Entries for folders that have gone are dropped, while null entries, which stand for the
        // top level, stay.
        if (entry && !isDirectoryAt(entry->fullPath()))
            continue;
        // The folder's cached children are dropped too, so going back to it lists what is there
        // now.
        if (entry && entry->isContainer())
            entry->invalidateChildren();
        // The position follows the current entry into the new list. Take C, B, A with B current:
        // if all exist it stays 1; if B is gone it ends at 0, on the newer C; if C is gone as
        // well, 0 is the older A.
        if (int(i) <= m_historyLocation[tab] && !currentKept) {
            position = int(kept.size());
            currentKept = entry == current;
        }
        kept.push_back(history[i]);
    }
    // The oldest entry is the top level marker and is never removed, so something is always kept.
    if (kept.empty())
        kept.push_back(nullptr);
    history = std::move(kept);
    m_historyLocation[tab] = std::clamp(position, 0, int(history.size()) - 1);
}

void DirectoryController::refresh()
{
    MAIN_THREAD;
    // Paths are remembered rather than nodes or row numbers, because the refresh makes new nodes
    // and a row may move.
    std::optional<std::string> remembered[2];
    if (m_view)
        for (Tab tab : { DirectoryView::kComputer, DirectoryView::kFavorites }) {
            const std::vector<int> rows = m_view->selectedRows(tab);
            if (FileNode* node = rows.empty() ? nullptr : itemAtRowInTable(rows.back(), tab))
                remembered[tab] = node->fullPath();
        }
    loadMountPoints();
    // A root that is gone, or is now neither a folder nor an alias, falls back to the top level.
    // One that remains has its cached children dropped so that they are read again.
    auto keepRoot = [](foundation::Ref<FileNode>& root) {
        if (!root)
            return;
        if (!pathExists(root->fullPath()))
            root = nullptr;
        else if (!isDirectoryAt(root->fullPath()) && root->nodeType() != FileNode::kAlias)
            root = nullptr;
        else if (root->nodeType() != FileNode::kAlias || root->isContainer())
            root->invalidateChildren();
    };
    keepRoot(m_computerRoot);
    pruneHistory(DirectoryView::kComputer);
    reload(DirectoryView::kComputer);
    // The favourites are loaded before their tab is refreshed, because at the top level its rows
    // are that list.
    m_browser.loadFavorites();
    keepRoot(m_favoritesRoot);
    pruneHistory(DirectoryView::kFavorites);
    refreshFavorites();
    updateUI();
    if (m_view)
        for (Tab tab : { DirectoryView::kComputer, DirectoryView::kFavorites }) {
            if (!remembered[tab])
                continue;
            const std::vector<int> rows = m_view->selectedRows(tab);
            FileNode* now = rows.empty() ? nullptr : itemAtRowInTable(rows.back(), tab);
            // The row is selected again only if the view has lost it or now has another item
            // there, which spares an unneeded selection change.
            if (!now || now->fullPath() != *remembered[tab])
                selectFileWithPathInTable(remembered[tab], tab);
        }
}

void DirectoryController::selectFileWithPathInTable(const std::optional<std::string>& path, Tab tab)
{
    MAIN_THREAD;
    if (!m_view)
        return;
    if (!path) {
        m_view->deselectAll(tab);
        return;
    }
    const std::vector<int> selected = m_view->selectedRows(tab);
    // The item is already selected, so the view is left alone and no selection change is set off.
    if (FileNode* node = selected.empty() ? nullptr : itemAtRowInTable(selected.back(), tab);
        node && node->fullPath() == *path)
        return;
    const int count = numberOfRows(tab);
    for (int row = 0; row < count; ++row)
        if (itemAtRowInTable(row, tab)->fullPath() == *path) {
            // Preview is switched off around a selection made by the program, so that finding a
            // row again does not start playing it. A path found in no row leaves the selection as
            // it was.
            m_browser.setShouldPreview(false);
            m_view->selectRow(tab, row);
            m_browser.setShouldPreview(true);
            return;
        }
}

void DirectoryController::selectFileWithPath(const std::string& path)
{
    MAIN_THREAD;
    // The folder that holds the file is opened, unless the path is that of the folder shown. The
    // check for a missing folder comes before the history and the root change.
    if (!m_computerRoot || m_computerRoot->fullPath() != path) {
        const std::string folder = parentOfPath(path);
        foundation::Ref<FileNode> node = FileNode::initWithFullPath(folder, nullptr, displayNameOfPath(folder));
        if (!node) {
            ui::ActionSubject subject(path);
            foundation::Exception::raise("FileNode", "The folder of the file no longer exists.");
        }
        computerAddHistoryNode(node.get());
        setComputerRoot(node.get());
    }
    // This marks the rows stale, so the search below runs on the newly opened folder.
    updateUI();
    m_browser.setShouldPreview(false);
    selectFileWithPathInTable(path, DirectoryView::kComputer);
    m_browser.setShouldPreview(true);
}

void DirectoryController::setAllowsMultipleSelection(bool allows)
{
    MAIN_THREAD;
    if (m_view)
        m_view->setAllowsMultipleSelection(allows);
}

// The contextual menu and the file actions

std::vector<DirectoryController::ContextMenuItem> DirectoryController::menuForTableColumn(int row)
{
    MAIN_THREAD;
    // Kept for actionNode: the menu's action arrives later and must apply to the row clicked,
    // which need not be the selected one.
    m_contextualMenuRow = row;
    FileNode* node = itemAtRow(row);
    const bool favorite = node && m_browser.favoritesContainsNode(node);
    // The name goes into the menu title without its extension: "/loops/beat.wav" gives "beat".
    const std::string name = node ? fs::path(node->fullPath()).stem().string() : std::string();
    LoopHostApplication* host = LoopHostApplication::shared();
    LoopHostDocument* document = host ? host->currentDocument() : nullptr;
    const bool audio = isAudio(node);
    return {
        { "addFavorite:", {}, !favorite },
        { "removeFavorite:", {}, favorite },
        { "replaceSelectedLoops:",
            LocalizedFormat::withObject(BrowserText::localized("Replace Selected Loops with %@"), name),
            document && document->haveSelectedAudioSections() && audio },
        { "openInEditor:", {}, audio },
        { "revealInFileViewer:", {}, true },
    };
}

FileNode* DirectoryController::actionNode(foundation::Object* sender) const
{
    // The contextual menu's items act on the row it was shown for; the buttons and the program's
    // menus on the selected row.
    if (sender && sender == m_contextualMenu.get())
        return itemAtRow(m_contextualMenuRow);
    return selectedItem();
}

std::string DirectoryController::existingPath(const FileNode& node)
{
    ui::ActionSubject subject(node.fullPath());
    // Two failures are told apart: nothing at the path itself, and a link whose target is gone. On
    // success the resolved path is returned, so callers work on the target and not on the link.
    if (!pathExists(node.fullPath()))
        foundation::Exception::raise("FileNode", "The file no longer exists.");
    const std::optional<std::string> resolved = node.resolveFilePath();
    if (!resolved)
        foundation::Exception::raise("FileNode", "The file its link points to no longer exists.");
    return *resolved;
}

void DirectoryController::addFavorite(foundation::Object* sender)
{
    MAIN_THREAD;
    // Files that are neither audio nor movies are never favourites.
    if (FileNode* node = actionNode(sender);
        node && isValidNodeTypeForFavorites(node->nodeType()) && !m_browser.favoritesContainsNode(node))
        m_browser.addFavoriteWithNode(node);
    // The buttons are updated even when nothing was added, so that they match the favourites in
    // either case.
    updateComputerFavoriteButton();
    updateFavoritesFavoriteButton();
}

void DirectoryController::removeFavorite(foundation::Object* sender)
{
    MAIN_THREAD;
    // A favourite's node goes with its row; hold it meanwhile.
    foundation::Ref<FileNode> node(actionNode(sender));
    if (node)
        m_browser.removeFavoriteWithNode(node.get());
    if (m_browser.favoritesTabSelected()) {
        // The selection handling below is wanted for its file information and button state, not
        // for playing the next favourite.
        m_browser.setShouldPreview(false);
        if (m_view && m_view->selectedRows(DirectoryView::kFavorites).empty()
            && sender == m_favoritesFavoriteButton.get()) {
            // When the tab's own button removed the favourite and no row is left selected, the
            // last row is taken, so that the button has an item to act on again.
            const int count = numberOfRows(DirectoryView::kFavorites);
            if (count > 0)
                m_view->selectRow(DirectoryView::kFavorites, count - 1);
        }
        tableViewSelectionDidChange(DirectoryView::kFavorites);
        m_browser.setShouldPreview(true);
    }
    updateComputerFavoriteButton();
    updateFavoritesFavoriteButton();
}

void DirectoryController::revealInFileViewer(foundation::Object* sender)
{
    MAIN_THREAD;
    if (FileNode* node = actionNode(sender)) {
        ui::ActionSubject subject(node->fullPath());
        // Only the entry itself has to exist here, so a link with a missing target can still be
        // shown in its folder.
        if (!pathExists(node->fullPath()))
            foundation::Exception::raise("FileNode", "The file no longer exists.");
        LoopFileUtilities::revealInFileViewer(node->fullPath());
    }
}

void DirectoryController::openInEditor(foundation::Object* sender)
{
    MAIN_THREAD;
    // The link is resolved first, so the editor gets the path of the real file.
    if (FileNode* node = actionNode(sender); isAudio(node))
        LoopFileUtilities::openInEditor(existingPath(*node));
}

void DirectoryController::replaceSelectedLoops(foundation::Object* sender)
{
    MAIN_THREAD;
    LoopHostApplication* host = LoopHostApplication::shared();
    LoopHostDocument* document = host ? host->currentDocument() : nullptr;
    foundation::Ref<FileNode> node(actionNode(sender));
    // The same conditions enable the menu item, but they are tested again because the action can
    // also come from other senders and at a later time.
    if (!node || !isAudio(node.get()) || !document || !document->haveSelectedAudioSections())
        return;
    const std::string path = existingPath(*node);
    ui::ActionSubject subject(node->fullPath());
    foundation::Ref<AudioSource> source
        = MediaManager::sharedMediaManager()->loadWithURLShowOfflineDialog(zeltrix::CURL(path).getURLString(), false);
    // Without a source nothing is replaced; the preview is stopped in both cases.
    if (source)
        document->performReplaceSelectedAudioSectionsWithSource(source.get());
    m_browser.stopPreview();
}

// Drags and drops

bool DirectoryController::addFilesFromNode(FileNode& start, std::vector<std::string>& paths)
{
    MAIN_THREAD;
    const std::size_t before = paths.size();
    // Holds the resolved paths of the folders already entered. A folder reached a second time adds
    // nothing, which also ends any loop among them.
    std::set<std::string> entered;
    // Depth first, in the order the folders list their entries.
    auto collect = [&](auto& self, FileNode& node) -> void {
        // The count includes paths that were in the list before this call, so writeRows shares one
        // limit among the rows it adds. Files beyond the limit are left out without an error.
        if (paths.size() >= kMaximumDraggedFiles)
            return;
        if (node.isDirectory()) {
            const std::optional<std::string> real = node.resolveFilePath();
            if (!real || !entered.insert(*real).second)
                return;
            DirectoryNodes children;
            try {
                children = node.children();
            } catch (const std::exception&) {
                return; // a folder that cannot be read adds nothing
            }
            for (const foundation::Ref<FileNode>& child : children)
                self(self, *child);
            return;
        }
        // A link to a folder is not followed: it could lead back up the tree.
        if (node.isContainer())
            return;
        if (const std::optional<std::string> resolved = node.resolveFilePath())
            paths.push_back(*resolved);
    };
    // A lambda cannot refer to itself by name in its own initializer when declared with auto, so
    // it is handed to itself as an argument.
    collect(collect, start);
    // True only if this call added a path, whatever the list held before.
    return paths.size() > before;
}

bool DirectoryController::writeRows(Tab tab, const std::vector<int>& rows, DraggedFiles& files) const
{
    MAIN_THREAD;
    if (m_browser.allowsMultipleSelection()) {
        if (rows.empty())
            return false;
        files = { FilePathsPboardType, {} };
        for (const int row : rows) {
            FileNode* node = itemAtRowInTable(row, tab);
            if (!node)
                continue;
            // With folder dragging allowed, a folder is replaced by the files found inside it;
            // otherwise the row contributes its own resolved path.
            if (m_browser.allowsDraggingDirectories())
                addFilesFromNode(*node, files.paths);
            else if (const std::optional<std::string> resolved = node->resolveFilePath())
                files.paths.push_back(*resolved);
        }
        return true;
    }
    // With single selection the drag carries exactly one path under the single-path type, and a
    // row that cannot be resolved starts no drag.
    if (rows.size() != 1)
        return false;
    FileNode* node = itemAtRowInTable(rows.front(), tab);
    const std::optional<std::string> resolved = node ? node->resolveFilePath() : std::nullopt;
    if (!resolved)
        return false;
    files = { FilePathPboardType, { *resolved } };
    return true;
}

std::vector<std::string> DirectoryController::favoritesAcceptableDropTypes()
{
    MAIN_THREAD;
    return { FilePathPboardType, FilePathsPboardType, kFilenamesPboardType, kStringPboardType };
}

bool DirectoryController::isValidNodeTypeForFavorites(std::int32_t type)
{
    MAIN_THREAD;
    return type >= 0 && type <= 6 && type != FileNode::kOtherFile;
}

bool DirectoryController::validateDrop(Tab tab, const DropPayload& drop) const
{
    MAIN_THREAD;
    // A file that is not there is no favourite, nor is any of its company.
    if (tab != DirectoryView::kFavorites || drop.fromFavoritesTable || drop.paths.empty() || !drop.missing.empty())
        return false;
    // One unsuitable file refuses the whole drop, so the favourites never receive just part of it
    // from here.
    for (const std::string& path : drop.paths)
        if (!isValidNodeTypeForFavorites(NodeTypesHelper::getNodeType(path)))
            return false;
    if (drop.type == FilePathPboardType || drop.type == kStringPboardType)
        return drop.paths.size() == 1 && !m_browser.favoritesContainsPath(drop.paths.front());
    // Several files are accepted as long as at least one is not yet a favourite, whereas a single
    // file must be new.
    if (drop.type == FilePathsPboardType || drop.type == kFilenamesPboardType)
        return !m_browser.favoritesContainsAllPathsFromArray(drop.paths);
    return false;
}

bool DirectoryController::acceptDrop(Tab tab, const DropPayload& drop)
{
    MAIN_THREAD;
    if (tab != DirectoryView::kFavorites || drop.paths.empty() || !drop.missing.empty())
        return false;
    if ((drop.type == FilePathPboardType || drop.type == kStringPboardType) && drop.paths.size() == 1)
        m_browser.addFavoriteWithPath(drop.paths.front());
    else if (drop.type == FilePathsPboardType || drop.type == kFilenamesPboardType)
        m_browser.addFavoritesFromArray(drop.paths);
    else
        return false;
    // Returning to the top level makes the new favourites visible even if the tab was showing a
    // folder inside one.
    favoritesAllButtonClicked();
    return true;
}

std::optional<DirectoryController::DropPayload> DirectoryController::readDrop(const std::vector<OfferedData>& offered)
{
    MAIN_THREAD;
    // The first type found in the order tested below decides: the single path, the path list, the
    // URI list, then plain text. If its data proves unusable the result is no drop; the later
    // types are not tried instead.
    auto find = [&](const char* type) -> const std::string* {
        for (const OfferedData& each : offered)
            if (each.type == type)
                return &each.data;
        return nullptr;
    };
    // Only absolute paths are taken; "file:" URLs are decoded.
    auto pathOf = [](const std::string& text) -> std::optional<std::string> {
        // A zero byte would cut the path short in the system calls, and a line break would mean
        // more than one path.
        if (text.empty() || text.find('\0') != std::string::npos || text.find('\n') != std::string::npos)
            return std::nullopt;
        std::string path = text;
        if (text.rfind("file:", 0) == 0) {
            try {
                path = zeltrix::CURL(text).getPath();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        // Tested after decoding, so it covers plain paths and URLs alike.
        if (path.empty() || path.front() != '/')
            return std::nullopt;
        return path;
    };
    // A file named that is not there is kept, so that whoever takes the drop can say which it was.
    auto add = [](DropPayload& drop, std::string path) {
        // A missing file goes into both lists: paths keeps the drop complete, and a missing list
        // that is not empty makes validateDrop and acceptDrop refuse it.
        if (!pathExists(path))
            drop.missing.push_back(path);
        drop.paths.push_back(std::move(path));
    };
    auto lines = [](const std::string& text) {
        std::vector<std::string> result;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            if (!line.empty() && line.front() != '#')
                result.push_back(line);
            start = end + 1;
        }
        return result;
    };
    if (const std::string* data = find(FilePathPboardType)) {
        const std::optional<std::string> path = pathOf(*data);
        if (!path)
            return std::nullopt;
        DropPayload drop { FilePathPboardType, {} };
        add(drop, *path);
        return drop;
    }
    if (const std::string* data = find(FilePathsPboardType)) {
        DropPayload drop { FilePathsPboardType, {} };
        try {
            const foundation::PropertyList list
                = foundation::PropertyListSerialization::read(data->data(), data->size());
            // The size is tested before any entry is looked at, so an oversized list costs no file
            // checks. One entry that is not a string or not an absolute path then refuses the
            // whole list.
            if (!list.is(foundation::PropertyList::Type::Array) || list.elements().size() > kMaximumDraggedFiles)
                return std::nullopt;
            for (const foundation::PropertyList& entry : list.elements()) {
                const std::optional<std::string> path
                    = entry.is(foundation::PropertyList::Type::String) ? pathOf(entry.stringValue()) : std::nullopt;
                if (!path)
                    return std::nullopt;
                add(drop, *path);
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return drop.paths.empty() ? std::nullopt : std::optional<DropPayload>(std::move(drop));
    }
    if (const std::string* data = find(kUriListMimeType)) {
        DropPayload drop { kFilenamesPboardType, {} };
        for (const std::string& line : lines(*data)) {
            // Here a line must be a "file:" URL, so a bare path or a web address refuses the whole
            // drop.
            const std::optional<std::string> path = line.rfind("file:", 0) == 0 ? pathOf(line) : std::nullopt;
            // The limit is tested before adding, so exactly the maximum number of files passes,
            // and one more refuses the drop instead of shortening it.
            if (!path || drop.paths.size() >= kMaximumDraggedFiles)
                return std::nullopt;
            add(drop, *path);
        }
        return drop.paths.empty() ? std::nullopt : std::optional<DropPayload>(std::move(drop));
    }
    if (const std::string* data = find(kPlainTextMimeType)) {
        // Text names files when each of its lines is a path or a file URL; other text is no drop of files.
        DropPayload drop { kStringPboardType, {} };
        // Bare paths are taken here as well as URLs. The drop is filed as a string, a type that
        // validateDrop accepts with a single path.
        for (const std::string& line : lines(*data)) {
            const std::optional<std::string> path = pathOf(line);
            if (!path || drop.paths.size() >= kMaximumDraggedFiles)
                return std::nullopt;
            add(drop, *path);
        }
        // Text that is empty or holds nothing but blank and comment lines names no file, so it
        // counts as no drop.
        return drop.paths.empty() ? std::nullopt : std::optional<DropPayload>(std::move(drop));
    }
    return std::nullopt;
}
