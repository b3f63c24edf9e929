#pragma once
// The controller of the browser's Computer and Favorites tabs: two trees of file nodes, each shown
// one level at a time in a table. The Computer tree's top level is the mounted local volumes, the
// Favorites tree's the browser's favourites; opening a folder makes it the tab's root. Each tree
// keeps a back and forward history (newest entry first; a null entry stands for the top level), a
// path pop-up of the enclosing folders and its navigation buttons. Selecting an audio file
// previews it, a movie shows its information, anything else clears the preview. The browser hands
// it the menu actions of both tabs; rows are dragged out as paths and paths dropped on the
// favourites table become favourites. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Object.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "Verdanel/Files/FileTableItems.h"

class FileBrowser;
class FileNode;

// The two tabs' tables, buttons and pop-ups, as the controller drives them.
class DirectoryControllerView {
public:
    enum Tab { kComputer, kFavorites };
    // An item of a path pop-up: a folder (with its path) or the top level (without).
    struct PathItem {
        std::string title;
        std::optional<std::string> path;
        bool operator==(const PathItem&) const = default;
    };
    struct Navigation {
        bool back = false;
        bool forward = false;
        // The Computer or All Favorites button.
        bool topLevel = false;
        // The Home button (Computer tab only).
        bool home = false;
    };
    struct FavoriteButton {
        std::string title;
        // "addFavorite:" or "removeFavorite:"; empty leaves the action as it was.
        std::string action;
        bool enabled = false;
    };

    virtual ~DirectoryControllerView() = default;

    virtual void reloadTable(Tab tab) = 0;
    // Selected rows in order; empty for none.
    virtual std::vector<int> selectedRows(Tab tab) const = 0;
    // Selects the row alone and scrolls it into view; the table announces the change.
    virtual void selectRow(Tab tab, int row) = 0;
    virtual void setAllowsMultipleSelection(bool allows) = 0;
    // The table announces the change when rows were selected.
    virtual void deselectAll(Tab) { }
    virtual void showNavigation(Tab, const Navigation&) { }
    virtual void showPathItems(Tab, const std::vector<PathItem>&) { }
    virtual void showFavoriteButton(Tab, const FavoriteButton&) { }
};

class DirectoryController : public foundation::Object {
public:
    using Tab = DirectoryControllerView::Tab;
    using PathItem = DirectoryControllerView::PathItem;
    // Entries newest first; null is the top level.
    using History = std::vector<foundation::Ref<FileNode>>;

    using ContextMenuItem = FileContextMenuItem;
    using DraggedFiles = DraggedFileList;
    // What a drop offers: the first of favoritesAcceptableDropTypes() the drag has, its paths as
    // read (one for the single-path types), and whether it comes from the favourites table.
    struct DropPayload {
        std::string type;
        // Every path the drag names, in its order, whether or not a file is there.
        std::vector<std::string> paths;
        bool fromFavoritesTable = false;
        // Those of the paths where no file is (gone since the drag began, or never there).
        std::vector<std::string> missing = {};
    };
    // The type of plain-text paths dropped from another program, and of a list of file URLs.
    static constexpr const char* kStringPboardType = "NSStringPboardType";
    static constexpr const char* kFilenamesPboardType = "NSFilenamesPboardType";
    // The most files a dragged folder gives, so a huge tree cannot stall the drag.
    static constexpr std::size_t kMaximumDraggedFiles = 10000;

    explicit DirectoryController(FileBrowser& browser);
    ~DirectoryController() override;

    FileBrowser& browser() const { return m_browser; }
    void setView(DirectoryControllerView* view) { m_view = view; }
    DirectoryControllerView* view() const { return m_view; }
    // Reads the mounted volumes, starts both histories at the top level and shows both tabs.
    void awakeFromNib();

    // Trees: none is the top level.
    FileNode* computerRoot() const { return m_computerRoot.get(); }
    void setComputerRoot(FileNode* root);
    FileNode* favoritesRoot() const { return m_favoritesRoot.get(); }
    void setFavoritesRoot(FileNode* root);
    FileNode* topFavorite() const { return m_topFavorite.get(); }
    // Raises the internal-consistency failure for none.
    void setTopFavorite(FileNode* node);
    const std::vector<foundation::Ref<FileNode>>& mountPointArray() const { return m_mountPoints; }
    const std::vector<foundation::Ref<FileNode>>& favorites() const;
    const std::string& selectedFavoritePath() const { return m_selectedFavoritePath; }
    void setSelectedFavoritePath(const std::string& path) { m_selectedFavoritePath = path; }
    std::vector<foundation::Ref<FileNode>> childrenForComputerNode(FileNode* node) const;
    std::vector<foundation::Ref<FileNode>> childrenForFavoritesNode(FileNode* node) const;

    // Rows. A folder that cannot be listed shows no rows.
    int numberOfRows(Tab tab) const;
    FileNode* itemAtRowInTable(int row, Tab tab) const;
    // Of the selected tab's table.
    FileNode* itemAtRow(int row) const;
    FileNode* selectedItem() const;

    // A table's selection changed: the deciding test of what it previews.
    void tableViewSelectionDidChange(Tab tab);
    // A row opened: a folder becomes the root, an audio file plays, a movie plays on a double click
    // and shows its information otherwise.
    void openRow(int row, bool wasDoubleClicked);
    void expandItem(FileNode* node);

    // Navigation.
    void changePath(Tab tab, const std::optional<std::string>& path);
    void computerComputerButtonClicked();
    void computerHomeButtonClicked();
    void favoritesAllButtonClicked();
    void computerBackButtonClicked() { goBack(DirectoryControllerView::kComputer); }
    void computerForwardButtonClicked() { goForward(DirectoryControllerView::kComputer); }
    void favoritesBackButtonClicked() { goBack(DirectoryControllerView::kFavorites); }
    void favoritesForwardButtonClicked() { goForward(DirectoryControllerView::kFavorites); }
    // Makes that entry of the selected tab's history current and its root (clamped into the history).
    void moveToIndex(int index);

    // Histories.
    const History& history(Tab tab) const { return m_history[tab]; }
    int historyLocation(Tab tab) const { return m_historyLocation[tab]; }
    void computerAddHistoryNode(FileNode* entry) { addHistoryNode(DirectoryControllerView::kComputer, entry); }
    void favoritesAddHistoryNode(FileNode* entry) { addHistoryNode(DirectoryControllerView::kFavorites, entry); }
    void invalidateForwardHistory();
    // Entries older than the current one (newest first), and the newer ones; none when empty.
    std::optional<History> backArray(Tab tab) const;
    std::optional<History> forwardArray(Tab tab) const;

    // Display.
    void updateUI();
    void updateComputerUI() { updateTab(DirectoryControllerView::kComputer); }
    void updateFavoritesUI() { updateTab(DirectoryControllerView::kFavorites); }
    // The items of a tab's path pop-up for the folder shown (none: the top level).
    std::vector<PathItem> pathItems(Tab tab, const std::optional<std::string>& path) const;
    void updateComputerFavoriteButton() { updateFavoriteButton(DirectoryControllerView::kComputer); }
    void updateFavoritesFavoriteButton() { updateFavoriteButton(DirectoryControllerView::kFavorites); }
    void favoritesChanged();

    // Keeping in step with the disk and the browser.
    void refresh();
    void refreshFavorites();
    void selectFileWithPath(const std::string& path);
    void selectFileWithPathInTable(const std::optional<std::string>& path, Tab tab);
    void setAllowsMultipleSelection(bool allows);

    // The contextual menu for a row of the selected tab; the actions of its items act on that row.
    std::vector<ContextMenuItem> menuForTableColumn(int row);
    int contextualMenuRow() const { return m_contextualMenuRow; }
    // The senders the widgets pass: the two favourite buttons and the contextual menu.
    foundation::Object* computerFavoriteButton() const { return m_computerFavoriteButton.get(); }
    foundation::Object* favoritesFavoriteButton() const { return m_favoritesFavoriteButton.get(); }
    foundation::Object* contextualMenu() const { return m_contextualMenu.get(); }

    // Menu and button actions: from the contextual menu on its row, from anywhere else on the
    // selected row. Acting on a file that is gone raises an error naming it.
    void addFavorite(foundation::Object* sender);
    void removeFavorite(foundation::Object* sender);
    void revealInFileViewer(foundation::Object* sender);
    void openInEditor(foundation::Object* sender);
    void replaceSelectedLoops(foundation::Object* sender);

    // Drags out and drops on the favourites.
    bool writeRows(Tab tab, const std::vector<int>& rows, DraggedFiles& files) const;
    // Adds the resolved paths of the files under the node, depth first (a file adds its own);
    // linked folders are not entered and a folder is entered once. Answers whether any was added.
    static bool addFilesFromNode(FileNode& node, std::vector<std::string>& paths);
    static std::vector<std::string> favoritesAcceptableDropTypes();
    static bool isValidNodeTypeForFavorites(std::int32_t type);
    // Whether the drop would copy (else no operation).
    bool validateDrop(Tab tab, const DropPayload& drop) const;
    bool acceptDrop(Tab tab, const DropPayload& drop);
    // What a drag offers, by type: our own types, a list of file URLs (another program's files) or
    // plain text (a path or file URL on each line). Reads the first type there is, in that order;
    // none when it holds anything but absolute paths or file URLs. Paths where no file is are
    // taken and listed as missing: the drop is refused saying which they are, never in silence.
    struct OfferedData {
        std::string type;
        std::string data;
    };
    static constexpr const char* kUriListMimeType = "text/uri-list";
    static constexpr const char* kPlainTextMimeType = "text/plain";
    static std::optional<DropPayload> readDrop(const std::vector<OfferedData>& offered);

private:
    Tab selectedTab() const;
    Tab tabOrRaise() const;
    void loadMountPoints();
    void reload(Tab tab);
    FileNode* root(Tab tab) const;
    void setRoot(Tab tab, FileNode* root);
    void addHistoryNode(Tab tab, FileNode* entry);
    void goBack(Tab tab);
    void goForward(Tab tab);
    void showHistoryEntry(Tab tab);
    void deselectAll(Tab tab);
    void updateTab(Tab tab);
    void updateFavoriteButton(Tab tab);
    void previewSelection(Tab tab, int row);
    void pruneHistory(Tab tab);
    FileNode* actionNode(foundation::Object* sender) const;
    // The node's resolved path; raises an error naming the file when it is gone.
    static std::string existingPath(const FileNode& node);
    static std::string displayNameOfPath(const std::string& path);

    FileBrowser& m_browser;
    DirectoryControllerView* m_view = nullptr;
    std::vector<foundation::Ref<FileNode>> m_mountPoints;
    foundation::Ref<FileNode> m_computerRoot;
    foundation::Ref<FileNode> m_favoritesRoot;
    foundation::Ref<FileNode> m_topFavorite;
    History m_history[2];
    int m_historyLocation[2] = { 0, 0 };
    std::string m_selectedFavoritePath;
    int m_contextualMenuRow = 0;
    foundation::Ref<foundation::Object> m_computerFavoriteButton;
    foundation::Ref<foundation::Object> m_favoritesFavoriteButton;
    foundation::Ref<foundation::Object> m_contextualMenu;
    // Rows as last read, so that a row keeps its node between two draws of a folder.
    mutable std::vector<foundation::Ref<FileNode>> m_rows[2];
    mutable bool m_rowsRead[2] = { false, false };
    foundation::ObserverToken m_favoritesObserver;
};
