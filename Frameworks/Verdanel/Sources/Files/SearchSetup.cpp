/*
 * Drives the folder list of the search index through a view interface: it supplies the table's
 * values, enables the buttons, and starts, follows and stops background indexing. A run is
 * followed by one repeating timer that polls the engine and, on completion, takes the same path as
 * the Stop button. Changes are announced by a notification that this presenter also observes in
 * order to reload its table. The view has to be set before the sheet is prepared, since many
 * methods use it unchecked.
 */
#include "Verdanel/Files/SearchSetup.h"

#include <QString>
#include <filesystem>
#include <sys/stat.h>

#include "Foundation/NotificationCenter.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Search/CSearchIndex.h"
#include "Plinthe/Support/LocalizedString.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Dialogs/DialogService.h"
#include "Verdanel/Files/BrowserText.h"
#include "Verdanel/Files/LocalizedFormat.h"

const char* const SearchSetupChangedNotification = "Search Setup Changed Notification";
const char* const SearchSetupEnteredNotification = "Search Setup Entered Notification";
const char* const SearchSetupExitedNotification = "Search Setup Exited Notification";
// stateAt uses the engine's state number as the position in this array, so entries cannot be
// reordered or dropped on their own.
const std::array<const char*, 6> IndexStates
    = { "not indexed", "indexed", "started", "re-indexing", "corrupted", "partially_indexed" };

namespace {

std::string localized(const char* key) { return LocalizedString::forKey(key, "Verdanel"); }

bool startsWithFolded(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

SearchSetup::SearchSetup() = default;

SearchSetup::~SearchSetup()
{
    // The timer's callback captures this object's raw pointer, so the timer must not fire once the
    // object is gone.
    if (m_progressTimer)
        m_progressTimer->invalidate();
}

void SearchSetup::awakeFromNib()
{
    MAIN_THREAD;
    // The presenter hears its own posts too; checkboxClicked relies on this to get its table
    // redrawn.
    m_changedObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        SearchSetupChangedNotification, {}, [this](const foundation::Notification&) { searchSetupChanged(); });
}

// Null both when no source was set and when the source has no engine, so callers need to test only
// the result.
loop::CSearchEngineRef SearchSetup::searchEngine() const { return m_controller ? m_controller() : nullptr; }

loop::CIndexFileRef SearchSetup::indexAt(int row)
{
    loop::CSearchEngineRef engine = searchEngine();
    return engine ? engine->getIndexFile(row) : nullptr;
}

void SearchSetup::postChanged()
{
    foundation::NotificationCenter::defaultCenter().post(SearchSetupChangedNotification);
}

std::string SearchSetup::idleText() const
{
    const std::string notice = m_notice ? m_notice() : std::string();
    return notice.empty() ? localized("Idle") : notice;
}

bool SearchSetup::indexCanChange() const
{
    loop::CSearchEngineRef engine = searchEngine();
    return engine && !engine->getIndex()->isReadOnly();
}

void SearchSetup::setButtons(bool idle)
{
    if (!m_view)
        return;
    // The three buttons that alter the index need it to be writable as well as idle. Done and Stop
    // depend on idle alone and get opposite values, so a read-only index can still be closed.
    const bool changes = idle && indexCanChange();
    m_view->setButtonEnabled(SearchSetupView::kAddDirectory, changes);
    m_view->setButtonEnabled(SearchSetupView::kDeleteDirectoryIndex, changes);
    m_view->setButtonEnabled(SearchSetupView::kIndexDirectoryNow, changes);
    m_view->setButtonEnabled(SearchSetupView::kDone, idle);
    m_view->setButtonEnabled(SearchSetupView::kStopIndexing, !idle);
}

void SearchSetup::prepForSheet()
{
    MAIN_THREAD;
    m_view->setButtonEnabled(SearchSetupView::kDeleteDirectoryIndex, false);
    m_view->setButtonEnabled(SearchSetupView::kIndexDirectoryNow, false);
    m_view->setSpinnerShown(false);
    m_view->reloadTable();
    m_view->setStatusText(idleText());
    // Reset before tableViewSelectionDidChange runs below, because that method compares the
    // selected row with this one to decide on Remove and Index Now.
    m_currentlyIndexingRow = -1;
    m_view->setButtonEnabled(SearchSetupView::kAddDirectory, indexCanChange());
    tableViewSelectionDidChange();
    // A run under way, started here or not (a folder read again after a restart), is followed
    // and can be stopped.
    if (loop::CSearchEngineRef engine = searchEngine(); engine && !engine->backgroundIndexCompleted())
        runIndexingProgress();
}

void SearchSetup::addDirectory()
{
    MAIN_THREAD;
    ui::OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    // The answer arrives in the callback, where a cancelled panel or an empty list of paths adds
    // nothing.
    ui::DialogService::current().beginOpenPanel(
        request, m_view ? m_view->sheetWindow() : nullptr, [this](int returnCode, std::vector<std::string> paths) {
            if (returnCode == ui::kPanelOKButton && !paths.empty())
                addChosenDirectory(paths.front());
        });
}

void SearchSetup::addChosenDirectory(const std::string& path)
{
    MAIN_THREAD;
    // Indexed by relationships 0 to 2. DirectoryUnrelated is 3 and has no entry, so it has to be
    // ruled out before the lookup.
    static const char* const kRefusals[]
        = { "DirectoryAlreadyIndexed", "DirectoryBeingIndexed", "DirectoryAlreadyInAnotherIndex" };
    const std::int32_t relationship = directoryRelationship(path);
    QWidget* window = m_view ? m_view->sheetWindow() : nullptr;
    if (relationship != DirectoryUnrelated) {
        ui::AlertRequest alert;
        alert.message = localized(kRefusals[relationship]);
        alert.defaultButton = localized("OK");
        ui::DialogService::current().beginAlertSheet(alert, window, [](int) {});
        return;
    }
    loop::CSearchEngineRef engine = searchEngine();
    if (!engine)
        return;
    loop::CIndexFileRef added;
    // A refusal by the engine arrives as an exception. It is caught here so that the report can
    // name the folder, and the return leaves the table and its selection as they were.
    try {
        added = engine->addDirectory(path.c_str());
    } catch (const zeltrix::CException& error) {
        ui::ActionBoundary::Failure failure;
        failure.action = "Add Folder";
        failure.path = path;
        failure.reason = error.getMessage();
        failure.title
            = "The folder \u201c" + std::filesystem::path(path).filename().string() + "\u201d cannot be indexed";
        ui::ActionBoundary::report(failure, window);
        return;
    }
    m_view->reloadTable();
    // The table is reloaded first so that the new row exists. The row is then found by object
    // identity rather than taken to be the last one, since the order belongs to the engine; a null
    // result selects nothing.
    for (int row = 0; row < numberOfRows(); ++row)
        if (loop::CIndexFileRef index = engine->getIndexFile(row); added && index.getPtr() == added.getPtr())
            m_view->selectRow(row, false);
}

std::int32_t SearchSetup::directoryRelationship(const std::string& path)
{
    MAIN_THREAD;
    loop::CSearchEngineRef engine = searchEngine();
    if (!engine)
        return DirectoryUnrelated;
    const QString chosen = QString::fromUtf8(path);
    // The first folder that overlaps decides the answer; later ones are not looked at.
    for (std::int32_t i = 0; i < engine->indexFileCount(); ++i) {
        loop::CIndexFileRef index = engine->getIndexFile(i);
        if (!index)
            continue;
        const QString root = QString::fromUtf8(index->getRootPath());
        // Letter case is ignored. With the root "/Loops/Drums", choosing "/loops/drums" gives
        // DirectoryIsIndexed because the lengths match, while choosing "/Loops" gives
        // DirectoryContainsIndex.
        if (startsWithFolded(root, chosen))
            return root.size() == chosen.size() ? DirectoryIsIndexed : DirectoryContainsIndex;
        // The slash test keeps siblings apart: with the root "/Loops", "/Loops/Bass" lies inside,
        // but "/Loops 2" does not, since a space follows the shared part. The length test comes
        // first so that the character after the root exists.
        if (startsWithFolded(chosen, root) && chosen.size() > root.size() && chosen[root.size()] == '/')
            return DirectoryInsideIndex;
    }
    return DirectoryUnrelated;
}

void SearchSetup::deleteDirectoryIndex()
{
    MAIN_THREAD;
    loop::CSearchEngineRef engine = searchEngine();
    if (!engine)
        return;
    // Every index first: removing shifts the rows after it.
    std::vector<loop::CIndexFileRef> selected;
    for (const int row : m_view->selectedRows())
        if (loop::CIndexFileRef index = engine->getIndexFile(row))
            selected.push_back(index);
    for (const loop::CIndexFileRef& index : selected)
        engine->removeIndexFile(index);
    m_view->setStatusText(idleText());
    m_view->reloadTable();
    postChanged();
}

void SearchSetup::checkboxClicked()
{
    MAIN_THREAD;
    // The sheet's check box and space bar lead here whatever the index allows, so a read-only
    // index is turned away at this point rather than by a disabled button.
    if (!indexCanChange())
        return;
    if (loop::CIndexFileRef index = indexAt(m_view->selectedRow())) {
        index->setEnabled(!index->getEnabled());
        postChanged();
    }
}

void SearchSetup::indexDirectoryNow()
{
    MAIN_THREAD;
    m_view->setButtonEnabled(SearchSetupView::kIndexDirectoryNow, false);
    loop::CSearchEngineRef engine = searchEngine();
    if (!engine)
        return;
    for (const int row : m_view->selectedRows()) {
        loop::CIndexFileRef index = engine->getIndexFile(row);
        if (!index)
            continue;
        // The row and the progress display are set before the engine gets the work. With rows 1
        // and 4 selected, both folders are handed over, m_currentlyIndexingRow ends as 4, and the
        // second runIndexingProgress call keeps the timer of the first.
        m_currentlyIndexingRow = row;
        runIndexingProgress();
        engine->updateIndex(index, true);
    }
}

void SearchSetup::indexAllDirectoriesNow()
{
    MAIN_THREAD;
    loop::CSearchEngineRef engine = searchEngine();
    if (!engine)
        return;
    const std::int32_t count = engine->indexFileCount();
    setButtons(false);
    m_view->setStatusText(localized("Idle"));
    // Read in the background, followed like a run of the selected folders: the window stays
    // responsive and the stop button works, however large the folders.
    for (std::int32_t i = 0; i < count; ++i)
        if (loop::CIndexFileRef index = engine->getIndexFile(i)) {
            m_currentlyIndexingRow = i;
            runIndexingProgress();
            engine->updateIndex(index, true);
        }
    // Without folders no timer was started by the loop, so no tick would come to undo
    // setButtons(false); the idle state is restored here instead.
    if (count == 0) {
        m_currentlyIndexingRow = -1;
        setButtons(true);
        m_view->reloadTable();
        postChanged();
    }
}

void SearchSetup::runIndexingProgress()
{
    MAIN_THREAD;
    setButtons(false);
    m_view->setStatusText(localized("Idle"));
    m_view->setSpinnerShown(true);
    m_view->setSpinnerAnimating(true);
    // One timer follows the engine's background work as a whole. A second one would poll the same
    // status again and call stopIndexing once more at the end.
    if (m_progressTimer && m_progressTimer->isValid())
        return;
    m_progressTimer
        = ui::Timer::scheduledTimer(kProgressInterval, true, [this](ui::Timer& timer) { progressTimer(timer); });
}

void SearchSetup::progressTimer(ui::Timer& timer)
{
    MAIN_THREAD;
    loop::CSearchEngineRef engine = searchEngine();
    // Once invalidated, the timer no longer counts as running, so the next runIndexingProgress
    // call can create a new one.
    if (!engine) {
        timer.invalidate();
        return;
    }
    // Asked before the status: a run that ends between the two reads would otherwise leave the
    // previous run's figures on the status line.
    const bool completed = engine->backgroundIndexCompleted();
    loop::SearchIndexingStatus status;
    engine->getBackgroundStatus(status);
    const std::string text = statusText(status);
    m_view->setStatusText(text);
    m_view->reloadTable(); // the file counts grow as the run goes
    // The last figures are already on the status line, and stopIndexing does not write to it, so
    // the finished text stays visible after the run.
    if (completed) {
        timer.invalidate();
        stopIndexing();
    }
}

std::string SearchSetup::statusText(const loop::SearchIndexingStatus& status)
{
    MAIN_THREAD;
    // Each format receives as many numbers as it has conversions, in the same order:
    // indexingCurrent 3 and indexingTotal 40 read "Indexing file 3 of 40" in the untranslated
    // text. A stage outside the four cases gets the default text.
    switch (status.stage) {
    case loop::SearchIndexingStatus::kPreparing:
        return LocalizedFormat::withNumbers(
            localized("Preparing... (%ld files found so far)"), { status.preparingFound });
    case loop::SearchIndexingStatus::kSynchronizing:
        return LocalizedFormat::withNumbers(
            localized("Synchronizing file %ld of %ld"), { status.synchronizingCurrent, status.synchronizingTotal });
    case loop::SearchIndexingStatus::kIndexing:
        return LocalizedFormat::withNumbers(
            localized("Indexing file %ld of %ld"), { status.indexingCurrent, status.indexingTotal });
    case loop::SearchIndexingStatus::kFinished:
        return LocalizedFormat::withNumbers(
            localized("Finished Indexing %ld files (%ld total)"), { status.finishedIndexed, status.finishedTotal });
    default:
        return localized("unknown stage!");
    }
}

void SearchSetup::stopIndexing()
{
    MAIN_THREAD;
    // The Stop button comes here without touching the timer, which goes on polling until the
    // engine reports completion and then calls this method again. Every step therefore has to bear
    // being repeated.
    if (loop::CSearchEngineRef engine = searchEngine())
        engine->stopBackgroundIndexing();
    // With -1 no row counts as being read, which tableViewSelectionDidChange requires before it
    // enables Index Now.
    m_currentlyIndexingRow = -1;
    setButtons(true);
    m_view->reloadTable();
    postChanged();
    m_view->setSpinnerAnimating(false);
    m_view->setSpinnerShown(false);
}

void SearchSetup::done()
{
    MAIN_THREAD;
    m_view->endSheet();
    m_view->setSpinnerShown(true);
}

// The return code is ignored: however the sheet was closed, the exit is announced in the same way.
void SearchSetup::sheetDidEnd(int)
{
    MAIN_THREAD;
    foundation::NotificationCenter::defaultCenter().post(SearchSetupExitedNotification);
}

void SearchSetup::searchSetupChanged()
{
    MAIN_THREAD;
    // The observer outlives the sheet, whose destructor sets the view to null, so a change can
    // arrive when there is nothing to reload.
    if (m_view)
        m_view->reloadTable();
}

void SearchSetup::tableViewSelectionDidChange()
{
    MAIN_THREAD;
    // With several rows selected, both buttons are decided by the one row that selectedRow
    // reports.
    const int selected = m_view->selectedRow();
    if (selected < 0 || !indexCanChange()) {
        m_view->setButtonEnabled(SearchSetupView::kDeleteDirectoryIndex, false);
        m_view->setButtonEnabled(SearchSetupView::kIndexDirectoryNow, false);
        return;
    }
    // The folder being read cannot be removed. When nothing is being read the stored row is -1,
    // which no selected row equals, so Remove is enabled. Index Now asks for more: no row being
    // read, an index present at that row, and a state other than corrupted.
    m_view->setButtonEnabled(SearchSetupView::kDeleteDirectoryIndex, selected != m_currentlyIndexingRow);
    loop::CIndexFileRef index = indexAt(selected);
    m_view->setButtonEnabled(SearchSetupView::kIndexDirectoryNow,
        m_currentlyIndexingRow == -1 && index && index->getState() != loop::CIndexFile::kCorrupted);
}

int SearchSetup::numberOfRows()
{
    MAIN_THREAD;
    loop::CSearchEngineRef engine = searchEngine();
    return engine ? engine->indexFileCount() : 0;
}

bool SearchSetup::enabledAt(int row)
{
    MAIN_THREAD;
    loop::CIndexFileRef index = indexAt(row);
    return index && index->getEnabled();
}

std::string SearchSetup::directoryAt(int row)
{
    MAIN_THREAD;
    loop::CIndexFileRef index = indexAt(row);
    if (!index)
        return {};
    const std::string& path = index->getRootPath();
    struct stat status;
    // stat follows symbolic links, so a link to a folder counts as a folder. A folder that was
    // removed, sits on an absent disk or was replaced by a file keeps its stored path on display.
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return path;
    return BrowserText::displayLocation(path);
}

std::string SearchSetup::indexSizeAt(int row)
{
    MAIN_THREAD;
    loop::CIndexFileRef index = indexAt(row);
    return index ? std::to_string(index->getFileCount()) : std::string();
}

std::string SearchSetup::stateAt(int row)
{
    MAIN_THREAD;
    loop::CIndexFileRef index = indexAt(row);
    if (!index)
        return {};
    const std::int32_t state = index->getState();
    // The sign is tested before the cast, since a negative state would become a huge unsigned
    // value. A state of 6 or more gives an empty cell instead of reading past the array.
    return state >= 0 && std::size_t(state) < IndexStates.size() ? localized(IndexStates[std::size_t(state)])
                                                                 : std::string();
}
