#pragma once
// The loop files open in the window, shown in the file drawer: it adds files and folders (read
// on a worker thread, with a progress sheet that counts and can cancel while many paths come
// in), keeps only AIFF and WAV files, each once by its canonical path, sorted by name; checks
// that a file can be read before it is selected; and tells the window by notification whether
// none, one or several files are selected. It is the data source and delegate of the drawer's
// table. Main thread only, apart from the folder walk.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QPointer>

#include "Application/ZTFileSelection.h"
#include "Application/ZTFolderExpansion.h"
#include "Foundation/Notification.h"
#include "Foundation/Object.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Controls/TableDataSource.h"
#include "UI/Controls/TableDelegate.h"

class QDialog;
class QImage;
class QLabel;
class QWidget;
class ZTDocument;
class ZTFileListTable;
class ZTProgressSheet;

class ZTFileList : public foundation::Object,
                   public ui::TableDataSource,
                   public ui::TableDelegate,
                   public ZTFileSelection {
public:
    static constexpr int kNotFound = 2147483647;
    // More paths than this coming in at once show the progress sheet.
    static constexpr std::size_t kSheetThreshold = 10;

    struct FileEntry {
        std::string path;
        std::string name;
        // The file went away after it was listed: its row says so, and it is not edited.
        bool missing = false;
        bool operator==(const FileEntry&) const = default;
    };

    // Neither is owned; the window owns the table, the document outlives the list.
    ZTFileList(ZTDocument* document, ZTFileListTable* tableView, QWidget* window);
    ~ZTFileList() override;

    ZTFileListTable* tableView() const { return m_tableView; }
    // Null once the document has closed: the list then touches it no more.
    void setDocument(ZTDocument* document) { m_document = document; }
    const std::vector<FileEntry>& files() const { return m_files; }
    // The progress sheet's path field once the sheet has been used, null before.
    QLabel* openFilePathField() const;
    QDialog* openPanel() const;
    bool isLoadingFiles() const { return m_isLoadingFiles; }
    void setIsLoadingFiles(bool loading) { m_isLoadingFiles = loading; }
    // Whether files given to addFiles are still being walked, read or listed.
    bool isAddingFiles() const { return m_walk != nullptr || !m_pendingWalks.empty() || m_listingWalk; }
    // The files a save moved (converted) are still to be listed in their new places.
    bool isListingMovedFiles() const { return m_selectionAfterWalk.has_value(); }
    // Tests: holds every walk before it looks at its paths, until let go.
    static void holdWalks(bool hold);

    // Starts reading the paths in the background; the list fills, sorts and selects the new
    // files when the walk is done. Paths given while a walk runs follow it. A path given
    // itself (not found in a folder) that claims to be a loop file by its name is listed even
    // when its contents are not one, so that selecting it says why it cannot be read.
    void addFiles(const std::vector<std::string>& paths);
    // Cancel on the progress sheet: the walk stops, the files found so far are listed but not
    // selected, and whatever the window does with the files (the handler) stops too.
    void cancelAddingFiles();
    void setCancelHandler(std::function<void()> handler) { m_cancelHandler = std::move(handler); }
    // The window reading the new files shows how far it is on the sheet, when the sheet is up.
    bool showReadingProgress(const std::string& title, const std::string& path, std::size_t done, std::size_t total);
    // Waits for every walk asked for and handles its result (programs with no event loop).
    void finishAddingFiles();
    // Whether the path was new to the list.
    bool addFileAtPath(const std::string& path);
    int indexOfFileAtPath(const std::string& path) const;

    void removeSelectedFiles();
    void removeFileAtIndex(int index, bool changeSelection);
    void selectPreviousFile();
    void selectNextFile();
    // The row above or below, wrapping around; from no selection (-1) previous gives the last.
    static int previousRow(int row, int count);
    static int nextRow(int row, int count);
    // Whether a drop of these paths may land: onto a row only while the list is empty.
    static bool validateDrop(const std::vector<std::string>& paths, bool ontoRow, bool listIsEmpty);
    bool acceptDrop(const std::vector<std::string>& paths);

    // Loads the file. A file that is gone is marked missing in its row and refused; one that
    // cannot be read is taken out and refused. Both are told by name in one alert for everything
    // an opening met; a missing file met while browsing is only marked, so browsing goes on.
    bool shouldSelectRow(int row);
    // The selection handling: the notification for none, one or several files.
    void selectionDidChange() override;
    // Files read only as far as they go (path, what is wrong): while an opening lists its files
    // they are told with the files it could not open, in one alert, and true is answered; else
    // false, and the caller tells them.
    bool reportDamaged(const std::vector<std::pair<std::string, std::string>>& files);
    // The warning about such files.
    static ui::ActionBoundary::Failure damagedFailure(const std::vector<std::pair<std::string, std::string>>& files);
    // The row's whole file name (and that it is missing), or empty outside the rows.
    std::string toolTipForRow(int row) const;

    // Table data source and delegate.
    int numberOfRowsInTableView(ui::TableView& tableView) override;
    QVariant objectValueForTableColumn(ui::TableView& tableView, ui::TableColumn& column, int row) override;
    void tableViewSelectionDidChange(ui::TableView& tableView) override;

    // File selection, for undo.
    std::vector<int> selectedRows() const override;
    Rows selectedRowsSnapshot() const override;
    void updateRowSelection(const std::vector<int>& rows) override;
    void restoreSelection(const Rows& selection) override;

private:
    struct Walk;
    void startNextWalk();
    // total 0: the walk, past the sheet's threshold, is still finding files (done of them so far).
    void showProgress(const std::string& path, std::size_t done, std::size_t total);
    void walkDidEnd(const std::vector<std::string>& given, ZTFolderExpansion::Result result);
    void beginSheet();
    void endSheet();
    void swapFiles(const foundation::Notification& notification);
    // Reloads the table once on the next turn of the event loop, however often asked before.
    void reloadSoon();
    void reloadTable();
    // Takes the entries out in one pass and tells the document to forget their taggers.
    void removeEntries(const std::vector<int>& rows);
    // Marks the entry missing when its file is gone, and not missing once it is back; answers
    // whether it is missing.
    bool noteWhetherMissing(FileEntry& entry);
    void findSavedMissingFiles();
    // The files that could not be opened, told in one alert once the current work is done.
    void reportUnreadable(const std::string& path, const std::string& reason);
    void showUnreadableSoon();
    void showUnreadable();

    ZTDocument* m_document;
    ZTFileListTable* m_tableView;
    QPointer<QWidget> m_window;
    ZTProgressSheet* m_openPanel = nullptr;
    std::vector<FileEntry> m_files;
    // The selection as last read; dropped whenever the table's selection or rows change.
    mutable Rows m_selectionSnapshot;
    // The selection an undo restored last, and the rows it came to.
    Rows m_restoredSelection;
    std::vector<int> m_restoredRows;
    bool m_isLoadingFiles = false;
    bool m_presentOpenSheet = false;
    bool m_sheetShown = false;
    bool m_reloadPending = false;
    // What a walk of these paths selects when it ends, in place of the files it added.
    std::optional<std::pair<std::vector<std::string>, std::unordered_set<std::string>>> m_selectionAfterWalk;
    // Where the keyboard was when a save swapped the files being edited: it goes back there once the
    // new files are selected (the tag fields lose it while no file is).
    QPointer<QWidget> m_focusAfterWalk;
    // Rows were selected without telling the window; it is told on the next turn of the event loop.
    bool m_selectionChangePending = false;
    bool m_addingCancelled = false;
    // The walk's files are being listed, selected and read by the window.
    bool m_listingWalk = false;
    // Files met unreadable (path, reason) not yet told; an alert for them is on its way.
    std::vector<std::pair<std::string, std::string>> m_unreadable;
    // Files an opening read only as far as they go, told with those.
    std::vector<std::pair<std::string, std::string>> m_damaged;
    bool m_unreadableShowing = false;
    std::function<void()> m_cancelHandler;
    std::vector<std::vector<std::string>> m_pendingWalks;
    // The next walk starts on the next turn of the event loop, with every path given until then.
    bool m_walkStartPending = false;
    std::shared_ptr<Walk> m_walk;
    foundation::ObserverToken m_editedObserver;
    foundation::ObserverToken m_clearedObserver;
    foundation::ObserverToken m_swapObserver;
};
