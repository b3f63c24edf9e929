#pragma once
// The controller of the browser's Computer and Favorites tabs: two trees of file nodes, each shown
// one level at a time in a table. The Computer tree's top level is the mounted local volumes, the
// Favorites tree's the browser's favourites; opening a folder makes it the tab's root. Selecting
// an audio file previews it, a movie shows its information, anything else clears the preview.
// The browser hands it the menu actions of both tabs. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "Foundation/Object.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"

class FileBrowser;
class FileNode;

// The two tables, as the controller drives them.
class DirectoryControllerView {
public:
    enum Tab { kComputer, kFavorites };

    virtual ~DirectoryControllerView() = default;

    virtual void reloadTable(Tab tab) = 0;
    // Selected rows in order; empty for none.
    virtual std::vector<int> selectedRows(Tab tab) const = 0;
    virtual void selectRow(Tab tab, int row) = 0;
    virtual void setAllowsMultipleSelection(bool allows) = 0;
};

class DirectoryController : public foundation::Object {
public:
    using Tab = DirectoryControllerView::Tab;

    explicit DirectoryController(FileBrowser& browser);
    ~DirectoryController() override;

    void setView(DirectoryControllerView* view) { m_view = view; }
    DirectoryControllerView* view() const { return m_view; }
    // Reads the mounted volumes.
    void awakeFromNib();

    // Trees: none is the top level.
    FileNode* computerRoot() const { return m_computerRoot.get(); }
    void setComputerRoot(FileNode* root);
    FileNode* favoritesRoot() const { return m_favoritesRoot.get(); }
    void setFavoritesRoot(FileNode* root);
    const std::vector<foundation::Ref<FileNode>>& mountPointArray() const { return m_mountPoints; }
    std::vector<foundation::Ref<FileNode>> childrenForComputerNode(FileNode* node) const;
    std::vector<foundation::Ref<FileNode>> childrenForFavoritesNode(FileNode* node) const;

    // Rows.
    int numberOfRows(Tab tab) const;
    FileNode* itemAtRowInTable(int row, Tab tab) const;
    // Of the selected tab's table.
    FileNode* itemAtRow(int row) const;
    FileNode* selectedItem() const;
    std::vector<FileNode*> selectedItems() const;

    // A table's selection changed: the deciding test of what it previews.
    void tableViewSelectionDidChange(Tab tab);
    // A row opened (double click, Return): a folder becomes the root, a file plays.
    void openRow(int row, bool wasDoubleClicked);
    void expandItem(FileNode* node);
    // Shows the folder that contains the shown one (the top level above a top-level folder).
    void openEnclosingFolder();

    // The browser's wishes.
    void refresh();
    void refreshFavorites();
    void selectFileWithPath(const std::string& path);
    void setAllowsMultipleSelection(bool allows);

    // Menu actions of the two tabs.
    void addFavorite(foundation::Object* sender);
    void removeFavorite(foundation::Object* sender);
    void revealInFileViewer(foundation::Object* sender);
    void openInEditor(foundation::Object* sender);
    void replaceSelectedLoops(foundation::Object* sender);

private:
    Tab selectedTab() const;
    void loadMountPoints();
    void previewSelection(FileNode* node);
    // The rows of a tab as last read; read again after the root or the folders changed.
    const std::vector<foundation::Ref<FileNode>>& rows(Tab tab) const;
    void reload(Tab tab);

    FileBrowser& m_browser;
    DirectoryControllerView* m_view = nullptr;
    std::vector<foundation::Ref<FileNode>> m_mountPoints;
    foundation::Ref<FileNode> m_computerRoot;
    foundation::Ref<FileNode> m_favoritesRoot;
    // Rows as last shown, so that a row keeps its node between two reads of a folder.
    mutable std::vector<foundation::Ref<FileNode>> m_rows[2];
    mutable bool m_rowsRead[2] = { false, false };
    foundation::ObserverToken m_favoritesObserver;
};
