#pragma once
// The views of the browser's Computer and Favorites tabs: above each table its navigation bar
// (back, forward, the top level, the home folder on the Computer tab, the pop-up of the enclosing
// folders and the favourite button), below it the table of the shown folder's entries with their
// icons. Every widget reaches the DirectoryController through the window's action boundary.
#include <functional>
#include <memory>
#include <string_view>

#include <QObject>

#include "Verdanel/Files/DirectoryController.h"

class DirectoryTableView;
class QComboBox;
class QMenu;
class QMimeData;
class QPushButton;
class QToolButton;
class QWidget;

class DirectoryTables : public QObject, public DirectoryControllerView {
public:
    // Runs a user's action: the window's boundary.
    using Perform = std::function<void(std::string_view action, const std::function<void()>& body)>;

    DirectoryTables(DirectoryController& controller, Perform perform);
    ~DirectoryTables() override;

    // The tab's view: made once, owned by the tab it is put in.
    QWidget* makeTabView(Tab tab, QWidget* parent);
    DirectoryTableView* table(Tab tab) const { return m_tables[tab]; }
    QToolButton* backButton(Tab tab) const { return m_back[tab]; }
    QToolButton* forwardButton(Tab tab) const { return m_forward[tab]; }
    // Computer or All Favorites.
    QToolButton* topLevelButton(Tab tab) const { return m_topLevel[tab]; }
    QToolButton* homeButton() const { return m_home; }
    QComboBox* pathPopUp(Tab tab) const { return m_pathPopUps[tab]; }
    QPushButton* favoriteButton(Tab tab) const { return m_favoriteButtons[tab]; }
    QMenu* contextualMenu() const { return m_contextualMenu; }
    // The tables report nothing more and ask the controller nothing more (their window is going).
    void detach();

    // What a drag of the rows carries: our own type and file URLs for other programs.
    static QMimeData* mimeDataOfFiles(const DirectoryController::DraggedFiles& files);
    static std::vector<DirectoryController::OfferedData> offeredData(const QMimeData& data);

    void reloadTable(Tab tab) override;
    std::vector<int> selectedRows(Tab tab) const override;
    void selectRow(Tab tab, int row) override;
    void setAllowsMultipleSelection(bool allows) override;
    void deselectAll(Tab tab) override;
    void showNavigation(Tab tab, const Navigation& navigation) override;
    void showPathItems(Tab tab, const std::vector<PathItem>& items) override;
    void showFavoriteButton(Tab tab, const FavoriteButton& button) override;

private:
    class Rows;
    QWidget* makeNavigationBar(Tab tab, QWidget* parent);
    void makeContextualMenu(QWidget* parent);

    DirectoryController& m_controller;
    Perform m_perform;
    std::unique_ptr<Rows> m_rows[2];
    DirectoryTableView* m_tables[2] {};
    QToolButton* m_back[2] {};
    QToolButton* m_forward[2] {};
    QToolButton* m_topLevel[2] {};
    QToolButton* m_home = nullptr;
    QComboBox* m_pathPopUps[2] {};
    QPushButton* m_favoriteButtons[2] {};
    std::string m_favoriteActions[2];
    QMenu* m_contextualMenu = nullptr;
    bool m_detached = false;
};
