#include "Verdanel/Files/DirectoryController.h"

#include <algorithm>
#include <filesystem>

#include "Foundation/NotificationCenter.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/NodeTypesHelper.h"
#include "UI/ActionBoundary.h"
#include "UI/LaunchServices.h"
#include "UI/Workspace.h"
#include "Verdanel/Files/FileBrowser.h"
#include "Verdanel/LoopFileUtilities.h"
#include "Verdanel/LoopHostApplication.h"
#include "Zeltrix/CURL.h"

namespace {

using Nodes = std::vector<foundation::Ref<FileNode>>;

bool isAudio(const FileNode* node) { return node && NodeTypesHelper::isAudioNodeType(node->nodeType()); }

bool isMovie(const FileNode* node) { return node && node->nodeType() == FileNode::kMovieFile; }

// The node of an existing path, made with the nodes above it as its parents' paths.
foundation::Ref<FileNode> nodeOfPath(const std::string& path) { return FileNode::initWithFullPath(path, nullptr, {}); }

} // namespace

DirectoryController::DirectoryController(FileBrowser& browser)
    : m_browser(browser)
{
}

DirectoryController::~DirectoryController() = default;

void DirectoryController::awakeFromNib()
{
    loadMountPoints();
    reload(DirectoryControllerView::kComputer);
    // Every browser shows the favourites as they are, whichever browser changed them.
    m_favoritesObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        FavoritesChangedNotification, {}, [this](const foundation::Notification&) { refreshFavorites(); });
}

void DirectoryController::reload(Tab tab)
{
    m_rowsRead[tab] = false;
    if (m_view)
        m_view->reloadTable(tab);
}

const std::vector<foundation::Ref<FileNode>>& DirectoryController::rows(Tab tab) const
{
    if (!m_rowsRead[tab]) {
        // A folder that can no longer be read shows empty; opening it said why.
        try {
            m_rows[tab] = tab == DirectoryControllerView::kComputer ? childrenForComputerNode(m_computerRoot.get())
                                                                    : childrenForFavoritesNode(m_favoritesRoot.get());
        } catch (const std::exception&) {
            m_rows[tab].clear();
        }
        m_rowsRead[tab] = true;
    }
    return m_rows[tab];
}

void DirectoryController::loadMountPoints()
{
    m_mountPoints.clear();
    for (const std::string& path : ui::Workspace::shared().mountedLocalVolumePaths())
        if (foundation::Ref<FileNode> node = FileNode::initWithFullPath(path, nullptr, {})) {
            node->setNodeType(FileNode::kVolume);
            m_mountPoints.push_back(node);
        }
}

void DirectoryController::setComputerRoot(FileNode* root)
{
    m_computerRoot = root;
    reload(DirectoryControllerView::kComputer);
}

void DirectoryController::setFavoritesRoot(FileNode* root)
{
    m_favoritesRoot = root;
    reload(DirectoryControllerView::kFavorites);
}

Nodes DirectoryController::childrenForComputerNode(FileNode* node) const
{
    return node ? node->children() : m_mountPoints;
}

Nodes DirectoryController::childrenForFavoritesNode(FileNode* node) const
{
    return node ? node->children() : m_browser.favorites();
}

int DirectoryController::numberOfRows(Tab tab) const { return int(rows(tab).size()); }

FileNode* DirectoryController::itemAtRowInTable(int row, Tab tab) const
{
    const Nodes& shown = rows(tab);
    return row >= 0 && std::size_t(row) < shown.size() ? shown[std::size_t(row)].get() : nullptr;
}

DirectoryController::Tab DirectoryController::selectedTab() const
{
    return m_browser.favoritesTabSelected() ? DirectoryControllerView::kFavorites : DirectoryControllerView::kComputer;
}

FileNode* DirectoryController::itemAtRow(int row) const { return itemAtRowInTable(row, selectedTab()); }

FileNode* DirectoryController::selectedItem() const
{
    const std::vector<FileNode*> items = selectedItems();
    return items.empty() ? nullptr : items.back();
}

std::vector<FileNode*> DirectoryController::selectedItems() const
{
    std::vector<FileNode*> items;
    if (!m_view)
        return items;
    for (int row : m_view->selectedRows(selectedTab()))
        if (FileNode* node = itemAtRow(row))
            items.push_back(node);
    return items;
}

void DirectoryController::previewSelection(FileNode* node)
{
    if (isAudio(node) && m_browser.singleClickPreview()) {
        m_browser.previewFile(node);
    } else if (isMovie(node)) {
        // Choosing a movie shows it without playing it.
        m_browser.setShouldPreview(false);
        m_browser.previewFile(node);
        m_browser.setShouldPreview(true);
    } else {
        m_browser.previewFile(nullptr);
    }
}

void DirectoryController::tableViewSelectionDidChange(Tab tab)
{
    if (tab != selectedTab() || !m_view)
        return;
    const std::vector<int> rows = m_view->selectedRows(tab);
    previewSelection(rows.empty() ? nullptr : itemAtRowInTable(rows.back(), tab));
}

void DirectoryController::openRow(int row, bool wasDoubleClicked)
{
    FileNode* node = itemAtRow(row);
    if (!node)
        return;
    if (node->isContainer()) {
        expandItem(node);
    } else if (isMovie(node) && wasDoubleClicked) {
        m_browser.previewFile(node);
    } else if (isAudio(node) && !(wasDoubleClicked && m_browser.singleClickPreview())) {
        m_browser.previewFile(node);
    }
}

void DirectoryController::expandItem(FileNode* node)
{
    if (!node || !node->isContainer())
        return;
    ui::ActionSubject subject(node->fullPath());
    node->children(); // a folder that cannot be read raises here, and stays closed
    if (selectedTab() == DirectoryControllerView::kFavorites)
        setFavoritesRoot(node);
    else
        setComputerRoot(node);
}

void DirectoryController::openEnclosingFolder()
{
    const Tab tab = selectedTab();
    FileNode* root = tab == DirectoryControllerView::kFavorites ? m_favoritesRoot.get() : m_computerRoot.get();
    if (!root)
        return;
    // Top-level folders lead back to the top level.
    const Nodes& top = tab == DirectoryControllerView::kFavorites ? m_browser.favorites() : m_mountPoints;
    const bool atTop = std::any_of(top.begin(), top.end(),
        [root](const foundation::Ref<FileNode>& n) { return n->fullPath() == root->fullPath(); });
    const std::string parent = std::filesystem::path(root->fullPath()).parent_path().string();
    foundation::Ref<FileNode> enclosing
        = atTop || parent.empty() || parent == root->fullPath() ? nullptr : nodeOfPath(parent);
    if (tab == DirectoryControllerView::kFavorites)
        setFavoritesRoot(enclosing.get());
    else
        setComputerRoot(enclosing.get());
}

void DirectoryController::refresh()
{
    // Shown rows hold their nodes: the new volumes show with the reload below.
    loadMountPoints();
    for (FileNode* root : { m_computerRoot.get(), m_favoritesRoot.get() })
        if (root)
            root->invalidateChildren();
    m_browser.loadFavorites();
    reload(DirectoryControllerView::kComputer);
}

void DirectoryController::refreshFavorites() { reload(DirectoryControllerView::kFavorites); }

void DirectoryController::selectFileWithPath(const std::string& path)
{
    const std::string parent = std::filesystem::path(path).parent_path().string();
    foundation::Ref<FileNode> folder = parent.empty() ? nullptr : nodeOfPath(parent);
    if (!folder || !folder->isContainer())
        return;
    setComputerRoot(folder.get());
    const int rows = numberOfRows(DirectoryControllerView::kComputer);
    for (int row = 0; row < rows; ++row)
        if (itemAtRowInTable(row, DirectoryControllerView::kComputer)->fullPath() == path) {
            if (m_view)
                m_view->selectRow(DirectoryControllerView::kComputer, row);
            return;
        }
}

void DirectoryController::setAllowsMultipleSelection(bool allows)
{
    if (m_view)
        m_view->setAllowsMultipleSelection(allows);
}

// Menu actions

void DirectoryController::addFavorite(foundation::Object*)
{
    for (FileNode* node : selectedItems())
        if (node->nodeType() != FileNode::kOtherFile)
            m_browser.addFavoriteWithNode(node);
}

void DirectoryController::removeFavorite(foundation::Object*)
{
    // Nodes of the top level of the favourites go with their rows; hold them meanwhile.
    std::vector<foundation::Ref<FileNode>> nodes;
    for (FileNode* node : selectedItems())
        nodes.emplace_back(node);
    for (const foundation::Ref<FileNode>& node : nodes)
        m_browser.removeFavoriteWithNode(node.get());
}

void DirectoryController::revealInFileViewer(foundation::Object*)
{
    if (FileNode* node = selectedItem())
        ui::LaunchServices::startDetached(
            { "xdg-open", std::filesystem::path(node->fullPath()).parent_path().string() });
}

void DirectoryController::openInEditor(foundation::Object*)
{
    std::vector<std::string> paths;
    for (FileNode* node : selectedItems())
        if (isAudio(node))
            paths.push_back(node->fullPath());
    if (!paths.empty())
        LoopFileUtilities::openEditorWithPaths(paths);
}

void DirectoryController::replaceSelectedLoops(foundation::Object*)
{
    LoopHostApplication* host = LoopHostApplication::shared();
    LoopHostDocument* document = host ? host->currentDocument() : nullptr;
    FileNode* node = selectedItem();
    if (!document || !document->haveSelectedAudioSections() || !isAudio(node))
        return;
    ui::ActionSubject subject(node->fullPath());
    foundation::Ref<AudioSource> source = MediaManager::sharedMediaManager()->loadWithURLShowOfflineDialog(
        zeltrix::CURL(node->fullPath()).getURLString(), false);
    if (source)
        document->performReplaceSelectedAudioSectionsWithSource(source.get());
}
