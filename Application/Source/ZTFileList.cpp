#include "Application/ZTFileList.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Application/ZTAdditions.h"
#include "Application/ZTDocument.h"
#include "Application/ZTFileListTable.h"
#include "Application/ZTMainController.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTPathText.h"
#include "Application/ZTProgressSheet.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Plinthe/Support/LocalizedString.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Controls/TableColumn.h"
#include "UI/Documents/DocumentController.h"
#include "Verdanel/ImageAndTextCell.h"

namespace {

// Progress reaches the main thread every this many paths, so a big folder costs few posts.
constexpr std::size_t kProgressInterval = 64;

} // namespace

namespace {
// Tests hold every walk before it starts.
std::atomic<bool> s_walksHeld { false };
} // namespace

// One folder walk on its worker thread. The worker only reads the paths and writes the result;
// the main thread takes the result over once the worker has posted that it is done.
struct ZTFileList::Walk {
    std::vector<std::string> given;
    std::thread thread;
    std::atomic<bool> cancel { false };
    ZTFolderExpansion::Result result;
    bool handled = false;
};

ZTFileList::ZTFileList(ZTDocument* document, ZTFileListTable* tableView, QWidget* window)
    : m_document(document)
    , m_tableView(tableView)
    , m_window(window)
{
    MAIN_THREAD;
    m_files.reserve(100);
    if (m_tableView) {
        auto name = foundation::make<ui::TableColumn>("NameColumn");
        name->setHeaderTitle(QString::fromStdString(LocalizedString::forKey("NAME_COLUMN")));
        auto cell = foundation::make<ImageAndTextCell>();
        // Loops of one set differ at their ends ("... 120 A.wav", "... 120 B.wav"): cut long names
        // in their middle; the tool tip holds the whole name.
        cell->setElideMode(Qt::ElideMiddle);
        name->setDataCell(cell);
        name->setWidth(212.0f);
        auto status = foundation::make<ui::TableColumn>("StatusColumn");
        status->setHeaderTitle(QString());
        status->setWidth(20.0f);
        status->dataCell().setAlignment(Qt::AlignCenter);
        m_tableView->addTableColumn(name);
        m_tableView->addTableColumn(status);
        m_tableView->setDataSource(this);
        m_tableView->setDelegate(this);
        m_tableView->setFileList(this);
        m_tableView->awakeFromNib();
        auto forget = [this] { m_selectionSnapshot = nullptr; };
        QObject::connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, m_tableView, forget);
        QObject::connect(m_tableView->model(), &QAbstractItemModel::modelReset, m_tableView, forget);
    }
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto reload = [this](const foundation::Notification&) { reloadSoon(); };
    m_editedObserver = center.addObserver(ZTFileEditedNotification, m_document, reload);
    m_clearedObserver = center.addObserver(ZTFileClearedNotification, m_document, [this](const auto&) {
        reloadSoon();
        findSavedMissingFiles();
    });
    m_swapObserver = center.addObserver(
        "Replace WAV with AIFF Notification", m_document, [this](const auto& note) { swapFiles(note); });
    if (m_document)
        m_document->setFileSelection(this);
}

ZTFileList::~ZTFileList()
{
    if (m_walk) {
        m_walk->cancel = true;
        if (m_walk->thread.joinable())
            m_walk->thread.join();
        m_walk = nullptr;
    }
    if (m_document && m_document->fileSelection() == this)
        m_document->setFileSelection(nullptr);
    delete m_openPanel;
}

void ZTFileList::reloadSoon()
{
    // Loading a file marks it edited and clean again: reading many at once must not redraw the
    // whole list twice for each of them.
    if (!m_tableView || m_reloadPending)
        return;
    m_reloadPending = true;
    foundation::Ref<ZTFileList> keep(this);
    QTimer::singleShot(0, m_tableView, [keep] {
        keep->m_reloadPending = false;
        keep->reloadTable();
    });
}

void ZTFileList::reloadTable()
{
    m_selectionSnapshot = nullptr;
    if (m_tableView)
        m_tableView->reloadData();
}

QLabel* ZTFileList::openFilePathField() const
{
    MAIN_THREAD;
    return m_presentOpenSheet && m_openPanel ? m_openPanel->detailField() : nullptr;
}

// ---- Adding ----

void ZTFileList::addFiles(const std::vector<std::string>& paths)
{
    MAIN_THREAD;
    // Paths given one by one while no walk has started on them (a launch's command line, files
    // opened by another program) are one opening: one walk, one selection, one alert for what
    // fails. The files a save converted are listed on their own, to be selected as its own.
    const auto isSaves = [this](const std::vector<std::string>& walk) {
        return m_selectionAfterWalk && m_selectionAfterWalk->first == walk;
    };
    if (!m_pendingWalks.empty() && !isSaves(paths) && !isSaves(m_pendingWalks.back()))
        m_pendingWalks.back().insert(m_pendingWalks.back().end(), paths.begin(), paths.end());
    else
        m_pendingWalks.push_back(paths);
    m_isLoadingFiles = true;
    if (m_walk || m_walkStartPending)
        return;
    m_walkStartPending = true;
    foundation::Ref<ZTFileList> keep(this);
    foundation::MainThread::post([keep] {
        keep->m_walkStartPending = false;
        if (!keep->m_walk)
            keep->startNextWalk();
    });
}

void ZTFileList::startNextWalk()
{
    if (m_pendingWalks.empty())
        return;
    m_isLoadingFiles = true;
    ZTMainController::setIsOpeningFile(true);
    auto walk = std::make_shared<Walk>();
    walk->given = std::move(m_pendingWalks.front());
    m_pendingWalks.erase(m_pendingWalks.begin());
    m_walk = walk;
    std::weak_ptr<Walk> weak = walk;
    Walk* raw = walk.get();
    walk->thread = std::thread([this, raw, weak] {
        auto report = [this, &weak](const std::string& path, std::size_t done, std::size_t total) {
            foundation::MainThread::post([this, weak, path, done, total] {
                if (auto alive = weak.lock(); alive && !alive->handled)
                    showProgress(path, done, total);
            });
        };
        // The sheet comes once more than a few paths are met, and counts the loop files found
        // (not the folders met on the way).
        std::size_t reported = 0;
        std::string last;
        auto progress = [&](const std::string& path, std::size_t met, std::size_t found) {
            last = path;
            const bool crossing = met > kSheetThreshold && reported <= kSheetThreshold;
            if (!crossing && met - reported < kProgressInterval)
                return;
            reported = met;
            report(path, found, 0);
        };
        while (s_walksHeld && !raw->cancel)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        raw->result = ZTFolderExpansion::expand(raw->given, progress, &raw->cancel);
        // The count ends at the number found, whatever paths the last report left out.
        if (reported > kSheetThreshold)
            report(last, raw->result.loopFiles.size(), 0);
        // In the list's order already, so the main thread only merges them in.
        {
            std::vector<std::pair<QString, std::string>> named;
            named.reserve(raw->result.loopFiles.size());
            for (std::string& path : raw->result.loopFiles)
                named.emplace_back(
                    QString::fromStdString(std::filesystem::path(path).filename().string()), std::move(path));
            std::stable_sort(named.begin(), named.end(),
                [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
            for (std::size_t i = 0; i < named.size(); ++i)
                raw->result.loopFiles[i] = std::move(named[i].second);
        }
        // The new files are selected as soon as they are listed, and each is read then: reading
        // them here spares the main thread the disk. A file that cannot be read is left for the
        // main thread to report.
        MediaManager* media = MediaManager::sharedMediaManager();
        const std::size_t met = raw->result.workingList.size();
        const std::size_t count = raw->result.loopFiles.size();
        for (std::size_t i = 0; i < count && !raw->cancel; ++i) {
            const std::string& path = raw->result.loopFiles[i];
            // The sheet shows which file is read; whether there is a sheet the walk decided.
            if (met > kSheetThreshold && i % kProgressInterval == 0)
                report(path, i + 1, count);
            try {
                media->loadWithURLCreateIfEmpty(loop::fileURLOfPath(path), true);
            } catch (const std::exception&) {
            }
        }
        foundation::MainThread::post([this, weak] {
            auto alive = weak.lock();
            if (!alive || alive->handled)
                return;
            alive->thread.join();
            alive->handled = true;
            walkDidEnd(alive->given, std::move(alive->result));
        });
    });
}

void ZTFileList::finishAddingFiles()
{
    MAIN_THREAD;
    while (m_walk || !m_pendingWalks.empty()) {
        if (!m_walk)
            startNextWalk();
        std::shared_ptr<Walk> walk = m_walk;
        if (walk->thread.joinable())
            walk->thread.join();
        if (!walk->handled) {
            walk->handled = true;
            walkDidEnd(walk->given, std::move(walk->result));
        }
    }
}

void ZTFileList::cancelAddingFiles()
{
    MAIN_THREAD;
    m_addingCancelled = true;
    if (m_walk)
        m_walk->cancel = true;
    if (m_cancelHandler)
        m_cancelHandler();
}

QDialog* ZTFileList::openPanel() const { return m_openPanel; }

void ZTFileList::holdWalks(bool hold) { s_walksHeld = hold; }

void ZTFileList::showProgress(const std::string& path, std::size_t done, std::size_t total)
{
    MAIN_THREAD;
    // The walk reports only once it has met more paths than come in without a sheet.
    if (total == 0 && !m_sheetShown)
        beginSheet();
    if (!m_sheetShown)
        return;
    m_openPanel->setTitle(
        QString::fromStdString(LocalizedString::forKey(total == 0 ? "ADDING_FILES" : "READING_FILES")));
    m_openPanel->setDetail(QString::fromStdString(ZTPathText::macPathFromUnixPath(path)));
    m_openPanel->setProgress(done, total);
}

bool ZTFileList::showReadingProgress(
    const std::string& title, const std::string& path, std::size_t done, std::size_t total)
{
    MAIN_THREAD;
    if (!m_sheetShown)
        return false;
    m_openPanel->setTitle(QString::fromStdString(title));
    m_openPanel->setDetail(QString::fromStdString(path));
    m_openPanel->setProgress(done, total);
    return true;
}

void ZTFileList::beginSheet()
{
    if (!m_openPanel) {
        m_openPanel = new ZTProgressSheet(m_window, QStringLiteral("openPanel"));
        m_openPanel->setWindowTitle(QString::fromStdString(LocalizedString::forKey("ADDING_FILES")));
        m_openPanel->detailField()->setObjectName("openFilePathField");
        m_openPanel->setCancelHandler([this] { cancelAddingFiles(); });
    }
    m_presentOpenSheet = true;
    m_sheetShown = true;
    m_openPanel->begin(QString::fromStdString(LocalizedString::forKey("ADDING_FILES")));
}

void ZTFileList::endSheet()
{
    if (!m_sheetShown)
        return;
    m_sheetShown = false;
    m_openPanel->end();
}

void ZTFileList::walkDidEnd(const std::vector<std::string>& given, ZTFolderExpansion::Result result)
{
    m_walk = nullptr;
    m_listingWalk = true;
    if (result.workingList.size() > kSheetThreshold && !m_sheetShown)
        beginSheet();
    // The walk's files are canonical already; a set of the listed paths keeps adding thousands
    // of them from comparing each with every entry.
    std::unordered_set<std::string> listed;
    listed.reserve(m_files.size() + result.loopFiles.size());
    for (const FileEntry& entry : m_files)
        listed.insert(entry.path);
    bool lastWasNew = false;
    std::vector<std::string> recent;
    const auto byName
        = [](const FileEntry& a, const FileEntry& b) { return ZTAdditions::compareFileDict(a.name, b.name); };
    const bool wasSorted = std::is_sorted(m_files.begin(), m_files.end(), byName);
    const std::size_t old = m_files.size();
    for (const std::string& path : result.loopFiles) {
        lastWasNew = listed.insert(path).second;
        if (!lastWasNew)
            continue;
        m_files.push_back({ path, std::filesystem::path(path).filename().string() });
        recent.push_back(path);
    }
    // Only the last few stay in the recent documents: the others need not be noted one by one.
    const std::size_t kept = ui::DocumentController::kMaximumRecentDocumentCount;
    for (std::size_t i = recent.size() > kept ? recent.size() - kept : 0; i < recent.size(); ++i)
        ui::DocumentController::shared().noteNewRecentDocument(recent[i]);
    // The walk sorted its files: they merge into a sorted list in one pass.
    if (wasSorted)
        std::inplace_merge(m_files.begin(), m_files.begin() + std::ptrdiff_t(old), m_files.end(), byName);
    else
        std::stable_sort(m_files.begin(), m_files.end(), byName);

    // A cancelled walk lists what it found, but reads and selects none of it.
    const bool cancelled = std::exchange(m_addingCancelled, false);
    std::unordered_set<std::string> added = cancelled
        ? std::unordered_set<std::string>()
        : std::unordered_set<std::string>(result.loopFiles.begin(), result.loopFiles.end());
    QPointer<QWidget> focus;
    const bool opening = !(m_selectionAfterWalk && m_selectionAfterWalk->first == given);
    if (!opening) {
        if (!cancelled)
            added = std::move(m_selectionAfterWalk->second);
        m_selectionAfterWalk.reset();
        focus = std::exchange(m_focusAfterWalk, nullptr);
    }
    bool selected = false;
    if (m_tableView) {
        reloadTable();
        std::vector<int> rows;
        for (std::size_t row = 0; row < m_files.size(); ++row)
            if (added.count(m_files[row].path))
                rows.push_back(static_cast<int>(row));
        if (!rows.empty())
            m_tableView->selectRows(rows);
        selected = !rows.empty();
    }
    // Whatever the window does with the new files, the list ends its loading and takes the next
    // walk: a failure there is the window's to report, not a list that stays busy for good.
    std::exception_ptr failure;
    try {
        bool refused = false;
        if (m_files.size() == 1 && !shouldSelectRow(0))
            refused = true;
        if (!refused) {
            reloadTable();
            foundation::NotificationCenter::defaultCenter().post(
                "Files Added To List", this, { { "Files", std::vector<std::string>(given) } });
        }
        m_isLoadingFiles = false;
        // The rows highlighted are the files edited from now on, also when the last of them was
        // listed already: the window must show what the list shows.
        if (!refused && !cancelled && (lastWasNew || selected))
            selectionDidChange();
    } catch (...) {
        failure = std::current_exception();
    }
    m_isLoadingFiles = false;
    m_listingWalk = false;
    ZTMainController::setIsOpeningFile(false);
    endSheet();
    if (focus && focus->isVisible() && focus->isEnabled())
        focus->setFocus(Qt::OtherFocusReason);
    // Files opened (from the command line as well) are chosen among with the keys at once.
    else if (opening && selected && m_tableView && m_tableView->isVisible())
        m_tableView->setFocus(Qt::OtherFocusReason);
    startNextWalk();
    if (!m_unreadable.empty() || !m_damaged.empty())
        showUnreadableSoon();
    if (failure)
        std::rethrow_exception(failure);
}

bool ZTFileList::addFileAtPath(const std::string& path)
{
    MAIN_THREAD;
    const std::string canonical = ZTFolderExpansion::canonicalPath(path);
    if (indexOfFileAtPath(canonical) != kNotFound)
        return false;
    m_files.push_back({ canonical, std::filesystem::path(canonical).filename().string() });
    return true;
}

int ZTFileList::indexOfFileAtPath(const std::string& path) const
{
    MAIN_THREAD;
    for (std::size_t i = 0; i < m_files.size(); ++i)
        if (m_files[i].path == path)
            return static_cast<int>(i);
    return kNotFound;
}

// ---- Removing and moving ----

void ZTFileList::removeFileAtIndex(int index, bool changeSelection)
{
    MAIN_THREAD;
    if (index < 0 || index >= static_cast<int>(m_files.size()))
        return;
    const bool wasLast = index == static_cast<int>(m_files.size()) - 1;
    removeEntries({ index });
    if (!m_tableView || !changeSelection)
        return;
    if (wasLast && !m_files.empty()) {
        m_tableView->selectRow(static_cast<int>(m_files.size()) - 1, false);
        if (!m_isLoadingFiles)
            selectionDidChange();
    } else {
        selectionDidChange();
    }
}

void ZTFileList::removeEntries(const std::vector<int>& rows)
{
    std::vector<char> removed(m_files.size(), 0);
    std::vector<std::string> paths;
    for (int row : rows) {
        if (row < 0 || row >= static_cast<int>(m_files.size()) || removed[static_cast<std::size_t>(row)])
            continue;
        removed[static_cast<std::size_t>(row)] = 1;
        paths.push_back(m_files[static_cast<std::size_t>(row)].path);
    }
    if (paths.empty())
        return;
    if (m_document)
        m_document->removeTaggersForFilesAtPaths(paths);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        if (removed[i])
            continue;
        if (kept != i)
            m_files[kept] = std::move(m_files[i]);
        ++kept;
    }
    m_files.resize(kept);
    const bool loading = m_isLoadingFiles;
    m_isLoadingFiles = true;
    reloadTable();
    m_isLoadingFiles = loading;
}

void ZTFileList::removeSelectedFiles()
{
    MAIN_THREAD;
    // As if removed from the highest row to the lowest, the selection changing only with the
    // last, but in one pass: thousands of rows leave as fast as one.
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    const bool lowestWasLast = rows.front() == static_cast<int>(m_files.size()) - static_cast<int>(rows.size());
    removeEntries(rows);
    if (!m_tableView)
        return;
    if (lowestWasLast && !m_files.empty()) {
        m_tableView->selectRow(static_cast<int>(m_files.size()) - 1, false);
        if (!m_isLoadingFiles)
            selectionDidChange();
    } else {
        selectionDidChange();
    }
}

int ZTFileList::previousRow(int row, int count)
{
    MAIN_THREAD;
    if (count <= 0)
        return -1;
    return row <= 0 ? count - 1 : row - 1;
}

int ZTFileList::nextRow(int row, int count)
{
    MAIN_THREAD;
    if (count <= 0)
        return -1;
    return row < 0 || row >= count - 1 ? 0 : row + 1;
}

void ZTFileList::selectPreviousFile()
{
    MAIN_THREAD;
    if (m_tableView)
        m_tableView->scrollToRow(previousRow(m_tableView->selectedRow(), static_cast<int>(m_files.size())), true);
}

void ZTFileList::selectNextFile()
{
    MAIN_THREAD;
    if (m_tableView)
        m_tableView->scrollToRow(nextRow(m_tableView->selectedRow(), static_cast<int>(m_files.size())), true);
}

// ---- Drops ----

bool ZTFileList::validateDrop(const std::vector<std::string>& paths, bool ontoRow, bool listIsEmpty)
{
    MAIN_THREAD;
    if (paths.empty() || (ontoRow && !listIsEmpty))
        return false;
    std::error_code error;
    return std::any_of(paths.begin(), paths.end(), [&error](const std::string& path) {
        return std::filesystem::is_directory(path, error) || ZTFolderExpansion::isLoopFile(path);
    });
}

bool ZTFileList::acceptDrop(const std::vector<std::string>& paths)
{
    MAIN_THREAD;
    if (paths.empty())
        return false;
    addFiles(paths);
    return true;
}

void ZTFileList::swapFiles(const foundation::Notification& notification)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const auto* pairs = notification.userInfoValue<Pairs>("Files");
    if (!pairs)
        return;
    // Files being opened meanwhile keep the list loading until their walk is done.
    const bool loading = m_isLoadingFiles;
    m_isLoadingFiles = true;
    std::unordered_map<std::string, int> rowOfPath;
    for (std::size_t row = 0; row < m_files.size(); ++row)
        rowOfPath.emplace(m_files[row].path, static_cast<int>(row));
    std::vector<int> rows;
    std::vector<std::string> aiffPaths;
    std::unordered_map<std::string, std::string> swappedTo;
    for (const auto& [wav, aiff] : *pairs) {
        if (const auto found = rowOfPath.find(wav); found != rowOfPath.end())
            rows.push_back(found->second);
        aiffPaths.push_back(aiff);
        swappedTo[wav] = aiff;
        // The edits saved there are the new file's: undoing them reaches it.
        if (m_document)
            m_document->fileDidMove(wav, ZTFolderExpansion::canonicalPath(aiff));
    }
    // The files the user chose stay chosen, as their new files where they moved; the other files
    // the save moved are listed, not selected.
    std::unordered_set<std::string> chosen;
    for (int row : selectedRows()) {
        const std::string& path = m_files[static_cast<std::size_t>(row)].path;
        const auto swapped = swappedTo.find(path);
        chosen.insert(swapped == swappedTo.end() ? path : ZTFolderExpansion::canonicalPath(swapped->second));
    }
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !m_tableView || focus->window() != m_tableView->window())
        focus = nullptr;
    removeEntries(rows);
    m_isLoadingFiles = loading;
    // A save that converted nothing leaves the list as it is, at once.
    if (!aiffPaths.empty()) {
        m_selectionAfterWalk = { aiffPaths, std::move(chosen) };
        m_focusAfterWalk = focus;
        addFiles(aiffPaths);
    }
}

// ---- Selection ----

bool ZTFileList::shouldSelectRow(int row)
{
    MAIN_THREAD;
    if (row < 0 || row >= static_cast<int>(m_files.size()))
        return false;
    FileEntry& entry = m_files[static_cast<std::size_t>(row)];
    const std::string path = entry.path;
    std::string reason = "The file cannot be read.";
    try {
        if (MediaManager::sharedMediaManager()->loadWithURLCreateIfEmpty(loop::fileURLOfPath(path), true)) {
            if (entry.missing) {
                entry.missing = false;
                reloadSoon();
            }
            return true;
        }
    } catch (const std::exception& exception) {
        reason = exception.what();
    }
    if (noteWhetherMissing(entry))
        return false;
    // A file that is no loop file at all says so, whatever else the reader tried it as.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error) && !ZTFolderExpansion::isLoopFile(path))
        reason = LocalizedString::forKey("ERROR_NOT_A_LOOP_FILE");
    reportUnreadable(path, ui::ActionBoundary::readableReason(reason));
    const bool loading = m_isLoadingFiles;
    m_isLoadingFiles = true;
    removeFileAtIndex(row, false);
    m_isLoadingFiles = loading;
    return false;
}

bool ZTFileList::noteWhetherMissing(FileEntry& entry)
{
    std::error_code error;
    const bool missing = !std::filesystem::exists(std::filesystem::symlink_status(entry.path, error));
    if (missing == entry.missing)
        return missing;
    // Gone since it was listed (moved, renamed or deleted by another program): the row says so
    // and stays, so that rows do not shift under the keyboard; an opening tells it once, browsing
    // never. Back in its place, it is found again.
    entry.missing = missing;
    reloadSoon();
    if (missing && m_listingWalk)
        reportUnreadable(entry.path, LocalizedString::forKey("ERROR_MISSING_FILE"));
    return missing;
}

void ZTFileList::findSavedMissingFiles()
{
    // A file saved where it was missing (a save puts a file there) is found again, and shown
    // when it is selected.
    std::vector<int> found;
    for (std::size_t row = 0; row < m_files.size(); ++row)
        if (m_files[row].missing && !noteWhetherMissing(m_files[row]))
            found.push_back(static_cast<int>(row));
    const std::vector<int> rows = found.empty() ? std::vector<int>() : selectedRows();
    const bool selectedFound = std::any_of(
        found.begin(), found.end(), [&](int row) { return std::binary_search(rows.begin(), rows.end(), row); });
    if (!selectedFound || m_selectionChangePending || !m_tableView)
        return;
    m_selectionChangePending = true;
    foundation::Ref<ZTFileList> keep(this);
    QTimer::singleShot(0, m_tableView, [keep] {
        if (keep->m_selectionChangePending)
            keep->selectionDidChange();
    });
}

void ZTFileList::reportUnreadable(const std::string& path, const std::string& reason)
{
    m_unreadable.emplace_back(path, reason);
    showUnreadableSoon();
}

bool ZTFileList::reportDamaged(const std::vector<std::pair<std::string, std::string>>& files)
{
    MAIN_THREAD;
    if (!m_listingWalk)
        return false;
    m_damaged.insert(m_damaged.end(), files.begin(), files.end());
    showUnreadableSoon();
    return true;
}

void ZTFileList::showUnreadableSoon()
{
    if (m_unreadableShowing)
        return;
    m_unreadableShowing = true;
    // Every file one opening (or one turn of browsing) met goes into one alert.
    foundation::Ref<ZTFileList> keep(this);
    foundation::MainThread::post([keep] { keep->showUnreadable(); });
}

ui::ActionBoundary::Failure ZTFileList::damagedFailure(const std::vector<std::pair<std::string, std::string>>& files)
{
    ui::ActionBoundary::Failure failure;
    failure.action = "Reading files";
    failure.warning = true;
    failure.outcome = LocalizedString::forKey("DAMAGED_FILE_MESSAGE");
    if (files.size() == 1) {
        failure.path = files.front().first;
        failure.reason = files.front().second;
        failure.title = LocalizedString::forKey("DAMAGED_FILE");
        if (const auto at = failure.title.find("%@"); at != std::string::npos)
            failure.title.replace(at, 2, std::filesystem::path(failure.path).filename().string());
    } else {
        failure.files = files;
        failure.title = LocalizedString::forKey("DAMAGED_FILES");
        if (const auto at = failure.title.find("%d"); at != std::string::npos)
            failure.title.replace(at, 2, std::to_string(files.size()));
    }
    return failure;
}

void ZTFileList::showUnreadable()
{
    m_unreadableShowing = false;
    // An opening of many walks (paths given while one runs) tells what all of them met, once.
    if (isAddingFiles() || (m_unreadable.empty() && m_damaged.empty()))
        return;
    std::vector<std::pair<std::string, std::string>> files = std::exchange(m_unreadable, {});
    std::vector<std::pair<std::string, std::string>> damaged = std::exchange(m_damaged, {});
    // Named in the list's order.
    const auto byName = [](const auto& a, const auto& b) {
        return ZTAdditions::compareFileDict(
            std::filesystem::path(a.first).filename().string(), std::filesystem::path(b.first).filename().string());
    };
    std::stable_sort(files.begin(), files.end(), byName);
    std::stable_sort(damaged.begin(), damaged.end(), byName);
    ui::ActionBoundary::Failure failure;
    failure.action = "Open Files";
    if (files.empty()) {
        failure = damagedFailure(damaged);
    } else if (!damaged.empty()) {
        failure.title = LocalizedString::forKey("ERROR_OPEN_OR_DAMAGED_FILES");
        if (const auto at = failure.title.find("%d"); at != std::string::npos)
            failure.title.replace(at, 2, std::to_string(files.size() + damaged.size()));
        failure.files = files;
        failure.files.insert(failure.files.end(), damaged.begin(), damaged.end());
        failure.outcome = LocalizedString::forKey("ERROR_OPEN_OR_DAMAGED_MESSAGE");
    } else if (files.size() == 1) {
        // One file: a sentence of its own, which says what became of its row.
        const auto& [path, reason] = files.front();
        failure.path = path;
        failure.title = LocalizedString::forKey("ERROR_OPEN");
        const bool missing = reason == LocalizedString::forKey("ERROR_MISSING_FILE");
        failure.reason = LocalizedString::forKey(missing ? "ERROR_MISSING_MESSAGE" : "ERROR_OPEN_MESSAGE");
        for (const std::string& value : { std::filesystem::path(path).filename().string(), reason })
            if (const auto at = failure.reason.find("%@"); at != std::string::npos)
                failure.reason.replace(at, 2, value);
        failure.toldWhole = true;
    } else {
        failure.title = LocalizedString::forKey("ERROR_OPEN_FILES");
        if (const auto at = failure.title.find("%d"); at != std::string::npos)
            failure.title.replace(at, 2, std::to_string(files.size()));
        failure.files = files;
        failure.outcome = LocalizedString::forKey("ERROR_OPEN_FILES_MESSAGE");
    }
    ui::ActionBoundary::report(failure, m_window);
}

void ZTFileList::selectionDidChange()
{
    MAIN_THREAD;
    if (m_isLoadingFiles || !m_tableView)
        return;
    m_selectionChangePending = false;
    // Each selected file must be readable; the ones that are not leave the list first.
    std::vector<int> rows = selectedRows();
    bool removedAny = false;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        FileEntry& entry = m_files[static_cast<std::size_t>(*it)];
        // A file shown before is read already, but may have gone since.
        if (m_document && m_document->taggerForFileAtPath(entry.path)) {
            noteWhetherMissing(entry);
            continue;
        }
        const std::size_t before = m_files.size();
        if (!shouldSelectRow(*it) && m_files.size() != before)
            removedAny = true;
    }
    if (removedAny)
        rows = selectedRows();
    // A missing file is shown as none: the row stays highlighted and says why.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                   [this](int row) { return m_files[static_cast<std::size_t>(row)].missing; }),
        rows.end());
    auto& center = foundation::NotificationCenter::defaultCenter();
    if (rows.empty()) {
        center.post("No Files Selected", this);
    } else if (rows.size() == 1) {
        const int row = std::min(rows.front(), static_cast<int>(m_files.size()) - 1);
        const FileEntry& entry = m_files[static_cast<std::size_t>(row)];
        center.post("One File Selected", this, { { "Path", entry.path }, { "Name", entry.name } });
    } else {
        std::vector<std::string> paths;
        for (int row : rows)
            paths.push_back(m_files[static_cast<std::size_t>(row)].path);
        center.post("Multiple Files Selected", this, { { "Selected Files", paths } });
    }
}

std::string ZTFileList::toolTipForRow(int row) const
{
    MAIN_THREAD;
    if (row < 0 || row >= static_cast<int>(m_files.size()))
        return {};
    const FileEntry& entry = m_files[static_cast<std::size_t>(row)];
    return entry.missing ? entry.name + "\n" + LocalizedString::forKey("ERROR_MISSING_FILE") : entry.name;
}

int ZTFileList::numberOfRowsInTableView(ui::TableView&) { return static_cast<int>(m_files.size()); }

QVariant ZTFileList::objectValueForTableColumn(ui::TableView&, ui::TableColumn& column, int row)
{
    MAIN_THREAD;
    if (row < 0 || row >= static_cast<int>(m_files.size()))
        return {};
    const FileEntry& entry = m_files[static_cast<std::size_t>(row)];
    if (column.identifier() == "NameColumn")
        return QString::fromStdString(entry.name);
    if (column.identifier() == "StatusColumn") {
        if (entry.missing)
            return QString::fromStdString(LocalizedString::forKey("MISSING_MARK"));
        ZTTaggerSettings* tagger = m_document ? m_document->taggerForFileAtPath(entry.path) : nullptr;
        return tagger && tagger->isEdited() ? QString::fromStdString(LocalizedString::forKey("BULLET")) : QString();
    }
    return {};
}

void ZTFileList::tableViewSelectionDidChange(ui::TableView&) { selectionDidChange(); }

std::vector<int> ZTFileList::selectedRows() const
{
    MAIN_THREAD;
    if (!m_tableView)
        return {};
    std::vector<int> rows = m_tableView->selectedRows();
    std::sort(rows.begin(), rows.end());
    return rows;
}

ZTFileSelection::Rows ZTFileList::selectedRowsSnapshot() const
{
    MAIN_THREAD;
    if (!m_selectionSnapshot) {
        auto selection = std::make_shared<Selection>();
        selection->rows = selectedRows();
        if (m_document) {
            selection->files.reserve(selection->rows.size());
            for (int row : selection->rows)
                selection->files.push_back(m_document->keyForFile(m_files[static_cast<std::size_t>(row)].path));
        }
        m_selectionSnapshot = std::move(selection);
    }
    return m_selectionSnapshot;
}

void ZTFileList::restoreSelection(const Rows& selection)
{
    MAIN_THREAD;
    if (!m_tableView || !selection)
        return;
    // Undoing an edit of many files restores the same selection once for each of them.
    if (selection == m_restoredSelection && selectedRowsSnapshot()->rows == m_restoredRows)
        return;
    std::vector<int> rows;
    rows.reserve(selection->rows.size());
    std::unordered_map<std::string, int> rowOfPath;
    for (std::size_t i = 0; i < selection->rows.size(); ++i) {
        const int row = selection->rows[i];
        const ZTFileKey* file = i < selection->files.size() ? selection->files[i].get() : nullptr;
        // The file is where it was unless files came or went since, or a save moved it.
        if (!file
            || (row >= 0 && row < static_cast<int>(m_files.size())
                && m_files[static_cast<std::size_t>(row)].path == file->path())) {
            rows.push_back(row);
            continue;
        }
        if (rowOfPath.empty())
            for (std::size_t at = 0; at < m_files.size(); ++at)
                rowOfPath.emplace(m_files[at].path, static_cast<int>(at));
        if (const auto found = rowOfPath.find(file->path()); found != rowOfPath.end())
            rows.push_back(found->second);
    }
    std::sort(rows.begin(), rows.end());
    updateRowSelection(rows);
    m_restoredSelection = selection;
    m_restoredRows = std::move(rows);
}

void ZTFileList::updateRowSelection(const std::vector<int>& rows)
{
    MAIN_THREAD;
    if (!m_tableView || selectedRowsSnapshot()->rows == rows)
        return;
    const bool loading = m_isLoadingFiles;
    m_isLoadingFiles = true;
    m_tableView->selectRows(rows);
    m_isLoadingFiles = loading;
    // The window shows the rows selected now once the work that chose them (an undo of an edit of
    // many files) is done, so that the list and the panel never tell of different files.
    if (m_selectionChangePending)
        return;
    m_selectionChangePending = true;
    foundation::Ref<ZTFileList> keep(this);
    QTimer::singleShot(0, m_tableView, [keep] {
        if (keep->m_selectionChangePending)
            keep->selectionDidChange();
    });
}
