#pragma once
// The tables of the browser's Computer and Favorites tabs: each a one-column list of the shown
// folder's entries with their icons, above it a button to the enclosing folder and the shown
// folder's name. Selecting, double-clicking, Return and Backspace go to the DirectoryController,
// through the window's action boundary.
#include <functional>
#include <memory>
#include <string_view>

#include <QObject>

#include "Foundation/Ref.h"
#include "Verdanel/Files/DirectoryController.h"

class FileNode;
class QLabel;
class QPushButton;
class QWidget;
class TypeAheadTable;

class DirectoryTables : public QObject, public DirectoryControllerView {
public:
    // Runs a user's action: the window's boundary.
    using Perform = std::function<void(std::string_view action, const std::function<void()>& body)>;

    DirectoryTables(DirectoryController& controller, Perform perform);
    ~DirectoryTables() override;

    // The tab's view: made once, owned by the tab it is put in.
    QWidget* makeTabView(Tab tab, QWidget* parent);
    TypeAheadTable* table(Tab tab) const { return m_tables[tab]; }
    QPushButton* enclosingFolderButton(Tab tab) const { return m_upButtons[tab]; }
    // The tables report nothing more and ask the controller nothing more (their window is going).
    void detach();

    void reloadTable(Tab tab) override;
    std::vector<int> selectedRows(Tab tab) const override;
    void selectRow(Tab tab, int row) override;
    void setAllowsMultipleSelection(bool allows) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Rows;
    void showRoot(Tab tab);

    DirectoryController& m_controller;
    Perform m_perform;
    std::unique_ptr<Rows> m_rows[2];
    TypeAheadTable* m_tables[2] {};
    QPushButton* m_upButtons[2] {};
    QLabel* m_rootLabels[2] {};
    // The folders the tables show, held so that a new folder is never taken for the old one.
    foundation::Ref<FileNode> m_shownRoots[2];
    bool m_reloading = false;
};
