// The search set-up sheet over a real loop index: which folders it accepts, what its buttons allow
// while nothing or something is being read, the progress it shows, what it posts, and the sheet's
// widgets driven by synthetic input offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <map>

#include "Foundation/NotificationCenter.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Tests/SearchTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Controls/SpinningProgressIndicator.h"
#include "UI/Controls/TableView.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/Files/SearchSetup.h"
#include "Verdanel/Files/SearchSetupCheckBoxCell.h"
#include "Verdanel/Files/SearchSetupSheet.h"

namespace {

namespace fs = std::filesystem;

// What the presenter showed, as a person would read it off the sheet.
class ShownSheet final : public SearchSetupView {
public:
    // Holds only the buttons the presenter has set. Since at() throws for a missing key, a button
    // that was never set fails the test instead of passing as disabled.
    std::map<Button, bool> enabled;
    std::string status;
    int reloads = 0;
    std::vector<int> selection;
    // The spinner starts as shown, so a later check that it is hidden proves that the presenter
    // hid it.
    bool spinnerShown = true, spinnerAnimating = false, ended = false;

    void setButtonEnabled(Button button, bool flag) override { enabled[button] = flag; }
    void setStatusText(const std::string& text) override { status = text; }
    void reloadTable() override { ++reloads; }
    std::vector<int> selectedRows() const override { return selection; }
    // With several rows selected this is the one added last, and -1 stands for no selection.
    int selectedRow() const override { return selection.empty() ? -1 : selection.back(); }
    void selectRow(int row, bool extend) override
    {
        if (!extend)
            selection.clear();
        selection.push_back(row);
    }
    void setSpinnerShown(bool shown) override { spinnerShown = shown; }
    void setSpinnerAnimating(bool animating) override { spinnerAnimating = animating; }
    QWidget* sheetWindow() const override { return nullptr; }
    void endSheet() override { ended = true; }

    // Holds only when all four other buttons are on and Stop is off, so a single button left in
    // the wrong state makes it false. It is not the plain opposite of indexing(): a mixed state,
    // such as Delete off for want of a selection, satisfies neither.
    bool idle() const
    {
        return enabled.at(kAddDirectory) && enabled.at(kDeleteDirectoryIndex) && enabled.at(kIndexDirectoryNow)
            && enabled.at(kDone) && !enabled.at(kStopIndexing);
    }
    bool indexing() const
    {
        return !enabled.at(kAddDirectory) && !enabled.at(kDeleteDirectoryIndex) && !enabled.at(kIndexDirectoryNow)
            && !enabled.at(kDone) && enabled.at(kStopIndexing);
    }
};

// Members are destroyed in reverse order, so the presenter goes before the view, timers and engine
// it works with, and the temporary folder goes last, after the engine whose index file lies in it.
// Keep that order when adding members.
class SearchSetupTest : public ::testing::Test {
protected:
    SearchSetupTest()
    {
        // The view and the engine source are set before awakeFromNib, so the presenter has both
        // when it wakes. The source is a function, so the engine is looked up when asked for.
        setup.setView(&shown);
        setup.setController([this] { return engine; });
        setup.awakeFromNib();
    }

    fs::path folder(const std::string& name)
    {
        fs::create_directories(temp / name);
        return temp / name;
    }
    // Writes one real loop file and copies it for the rest, so 200 files cost one encoding. The
    // folder must exist and must not hold these names yet, because copy_file throws on an existing
    // target. Even a count of 0 leaves one file.
    void fill(const fs::path& where, int files)
    {
        searchtest::writeLoop(where / "loop0.aif", searchtest::LoopTags {});
        for (int i = 1; i < files; ++i)
            fs::copy_file(where / "loop0.aif", where / ("loop" + std::to_string(i) + ".aif"));
    }
    // Moves the sheet's clock a tick at a time until its progress timer has ended.
    bool followProgress()
    {
        // The run works in the background in real time while the sheet's clock moves only here, so
        // each try advances one interval and then looks whether the timer is gone.
        return testsupport::waitUntil([&] {
            timers.advance(SearchSetup::kProgressInterval);
            return timers.scheduledTimerCount() == 0;
        });
    }

    testsupport::TemporaryDirectory temp;
    loop::CSearchEngineRef engine = loop::CSearchEngine::New(temp / "index.sqlite");
    ui::ManualTimerScheduler timers;
    ui::ScriptedDialogService dialogs;
    ShownSheet shown;
    SearchSetup setup;
    // Counts the change notifications, which lets the tests tell one post from two. It is declared
    // before the observer that increments it.
    int changes = 0;
    foundation::ObserverToken changed = foundation::NotificationCenter::defaultCenter().addObserver(
        SearchSetupChangedNotification, {}, [this](const foundation::Notification&) { ++changes; });
};

TEST_F(SearchSetupTest, AChosenFolderIsRefusedWhenItOverlapsAnIndexedOne)
{
    const std::string root = temp.path().string();
    engine->addDirectory(folder("Loops").c_str());
    engine->addDirectory(folder("Music/Drums").c_str());
    struct Case {
        std::string chosen;
        std::int32_t relationship;
    };
    // Only Loops and Music/Drums were created on disk, so the answers for folders such as
    // Loops/Bass and Loopsies have to come from comparing path text. Loopsies shares the letters
    // of Loops but has no separator after them, so it is unrelated.
    const Case cases[] = {
        { root + "/loops", DirectoryIsIndexed }, // case does not count
        { root + "/Music", DirectoryContainsIndex },
        { root + "/Loops/Bass", DirectoryInsideIndex },
        { root + "/Loopsies", DirectoryUnrelated }, // a longer name, not a folder below
        { root + "/Music/Drums2", DirectoryUnrelated },
    };
    for (const Case& test : cases)
        EXPECT_EQ(setup.directoryRelationship(test.chosen), test.relationship) << test.chosen;
    engine->addDirectory(folder("A/Loops2").c_str());
    EXPECT_EQ(setup.directoryRelationship(root + "/A/Loops"), DirectoryContainsIndex)
        << "no separator test in this direction";
}

TEST_F(SearchSetupTest, AddingAFolderSelectsItsRowAndAnOverlapOrAFileIsRefusedWithAnAlert)
{
    setup.prepForSheet();
    const fs::path loops = folder("Loops");
    // Answers are queued before the call that opens the panel. Other becomes row 0 and Loops row
    // 1, and the second addition must replace the first one's selection.
    dialogs.answerOpenPanel({ folder("Other").string() });
    setup.addDirectory();
    dialogs.answerOpenPanel({ loops.string() });
    setup.addDirectory();
    uitest::processEvents();
    ASSERT_EQ(engine->indexFileCount(), 2);
    EXPECT_EQ(shown.selection, std::vector<int> { 1 }) << "the new folder's row";
    EXPECT_EQ(engine->getIndexFile(1)->getState(), loop::CIndexFile::kNotIndexed) << "adding reads nothing yet";
    // Adding a folder posts no change; in these tests the posts come from runs, deletions and
    // check boxes.
    EXPECT_EQ(changes, 0);
    ASSERT_EQ(dialogs.openPanels().size(), 2u);
    EXPECT_TRUE(dialogs.openPanels()[0].canChooseDirectories);
    EXPECT_FALSE(dialogs.openPanels()[0].canChooseFiles);

    // Three attempts, two alerts: Bass lies inside the indexed Loops, the cancelled panel passes
    // silently, and the plain file is refused for not being a folder. The count of folders stays
    // at 2 throughout.
    dialogs.answerOpenPanel({ (loops / "Bass").string() });
    setup.addDirectory();
    setup.addDirectory(); // cancelled: no answer
    searchtest::writeLoop(temp / "file.aif", searchtest::LoopTags {});
    dialogs.answerOpenPanel({ (temp / "file.aif").string() });
    setup.addDirectory();
    uitest::processEvents();
    EXPECT_EQ(engine->indexFileCount(), 2);
    ASSERT_EQ(dialogs.alerts().size(), 2u);
    EXPECT_EQ(dialogs.alerts()[0].message, "DirectoryAlreadyInAnotherIndex");
    EXPECT_EQ(dialogs.alerts()[0].defaultButton, "OK");
    EXPECT_EQ(dialogs.alerts()[0].alternateButton, "");
    EXPECT_EQ(dialogs.alerts()[1].title, "The folder \u201cfile.aif\u201d cannot be indexed");
    EXPECT_NE(dialogs.alerts()[1].message.find("is not a folder"), std::string::npos) << dialogs.alerts()[1].message;
}

TEST_F(SearchSetupTest, TheTableShowsEachFolderItsFilesAndItsState)
{
    const fs::path loops = folder("Loops");
    fill(loops, 3);
    // Passing false reads the folder before the call returns, so the table can be checked at once
    // without following a timer.
    engine->updateIndex(engine->addDirectory(loops.c_str()), false);
    engine->addDirectory(folder("Gone").c_str());
    fs::remove(temp / "Gone");
    ASSERT_EQ(setup.numberOfRows(), 2);
    // A folder that exists is shown with colons between its components and without the leading
    // root, so /tmp/x/Loops would read tmp:x:Loops.
    std::string joined;
    for (const auto& part : loops.relative_path())
        joined += (joined.empty() ? "" : ":") + part.string();
    EXPECT_EQ(setup.directoryAt(0), joined);
    EXPECT_EQ(setup.directoryAt(1), (temp / "Gone").string()) << "a missing folder shows as its path";
    EXPECT_EQ(setup.indexSizeAt(0), "3");
    EXPECT_EQ(setup.stateAt(0), "indexed");
    EXPECT_EQ(setup.stateAt(1), "not indexed");
    EXPECT_TRUE(setup.enabledAt(0));
    EXPECT_EQ(setup.stateAt(5), "") << "rows beyond the table read nothing";
    EXPECT_FALSE(setup.enabledAt(-1));
}

TEST_F(SearchSetupTest, StatusLinesFillTheirFormatsWithNumbersOnly)
{
    // The stage alone picks the line, 1 for preparing, 2 for synchronizing, 3 for indexing, and
    // only that stage's numbers are used. Values on either side, 0 and 7, fall through to the
    // unknown text.
    loop::SearchIndexingStatus status;
    status.stage = 2;
    status.synchronizingCurrent = 5;
    status.synchronizingTotal = 40;
    EXPECT_EQ(SearchSetup::statusText(status), "Synchronizing file 5 of 40");
    status.stage = 1;
    status.preparingFound = 12;
    EXPECT_EQ(SearchSetup::statusText(status), "Preparing... (12 files found so far)");
    status.stage = 0;
    EXPECT_EQ(SearchSetup::statusText(status), "unknown stage!");
    status.stage = 7;
    EXPECT_EQ(SearchSetup::statusText(status), "unknown stage!");
    // A translated format is data, so it must not reach printf as it stands: %s would take a
    // number for a pointer. Here the first two %ld take 1 and 2, the third finds no number left
    // and becomes empty, %% becomes one percent sign, and %s and %n stay as text.
    LocalizedString::setTable("Verdanel", { { "Indexing file %ld of %ld", "%s %n %ld/%ld, 100%% %ld" } });
    status.stage = 3;
    status.indexingCurrent = 1;
    status.indexingTotal = 2;
    EXPECT_EQ(SearchSetup::statusText(status), "%s %n 1/2, 100% ");
    // The string table outlives this test, so it is emptied again to keep the odd format out of
    // later ones.
    LocalizedString::setTable("Verdanel", {});
}

TEST_F(SearchSetupTest, SelectionDecidesWhatMayBeDeletedAndRead)
{
    engine->addDirectory(folder("A").c_str());
    engine->addDirectory(folder("B").c_str());
    setup.prepForSheet();
    EXPECT_FALSE(shown.enabled.at(SearchSetupView::kDeleteDirectoryIndex));
    EXPECT_FALSE(shown.enabled.at(SearchSetupView::kIndexDirectoryNow));
    EXPECT_EQ(shown.status, "Idle");
    EXPECT_FALSE(shown.spinnerShown);

    // Setting the fake's selection tells the presenter nothing; the change call that a real table
    // would make has to follow by hand.
    shown.selection = { 1 };
    setup.tableViewSelectionDidChange();
    EXPECT_TRUE(shown.enabled.at(SearchSetupView::kDeleteDirectoryIndex));
    EXPECT_TRUE(shown.enabled.at(SearchSetupView::kIndexDirectoryNow));
    engine->getIndexFile(1)->setState(loop::CIndexFile::kCorrupted);
    setup.tableViewSelectionDidChange();
    EXPECT_TRUE(shown.enabled.at(SearchSetupView::kDeleteDirectoryIndex));
    EXPECT_FALSE(shown.enabled.at(SearchSetupView::kIndexDirectoryNow)) << "a corrupted index is not read";
    shown.selection.clear();
    setup.tableViewSelectionDidChange();
    EXPECT_FALSE(shown.enabled.at(SearchSetupView::kDeleteDirectoryIndex));
}

TEST_F(SearchSetupTest, IndexNowFollowsTheBackgroundRunToItsEnd)
{
    const fs::path a = folder("A"), b = folder("B");
    fill(b, 200);
    engine->addDirectory(a.c_str());
    engine->addDirectory(b.c_str());
    setup.prepForSheet();
    shown.selection = { 1 };
    setup.tableViewSelectionDidChange();

    // The manual clock stands still until followProgress, so no progress tick falls between the
    // checks below and they see the sheet in the middle of its run.
    setup.indexDirectoryNow();
    EXPECT_TRUE(shown.indexing());
    EXPECT_TRUE(shown.spinnerShown && shown.spinnerAnimating);
    EXPECT_EQ(setup.currentlyIndexingRow(), 1);
    setup.tableViewSelectionDidChange();
    EXPECT_FALSE(shown.enabled.at(SearchSetupView::kDeleteDirectoryIndex)) << "the row being read stays";
    // Row 0 is not the one being read, so it may be deleted during the run, but it may not be
    // started.
    shown.selection = { 0 };
    setup.tableViewSelectionDidChange();
    EXPECT_TRUE(shown.enabled.at(SearchSetupView::kDeleteDirectoryIndex));
    EXPECT_FALSE(shown.enabled.at(SearchSetupView::kIndexDirectoryNow)) << "one run at a time from the sheet";
    EXPECT_EQ(timers.scheduledTimerCount(), 1u);

    ASSERT_TRUE(followProgress());
    EXPECT_EQ(shown.status, "Finished Indexing 200 files (200 total)");
    EXPECT_TRUE(shown.idle());
    EXPECT_FALSE(shown.spinnerShown || shown.spinnerAnimating);
    // A run that ends by itself posts one change, unlike a stopped run, which posts a second one
    // on the next tick.
    EXPECT_EQ(changes, 1) << "the end of the run is posted once";
    EXPECT_EQ(setup.currentlyIndexingRow(), -1);
    EXPECT_EQ(setup.stateAt(1), "indexed");
    EXPECT_EQ(setup.indexSizeAt(1), "200");
}

TEST_F(SearchSetupTest, TheSheetFollowsARunItDidNotStartAndTellsWhatTheIndexNeeds)
{
    const fs::path a = folder("A");
    // The run must still be going when prepForSheet looks for it; with a few files it could be
    // over by then and the sheet would open idle.
    fill(a, 1500);
    // A run started elsewhere (a folder read again after a restart, another browser's engine).
    engine->updateIndex(engine->addDirectory(a.c_str()), true);
    setup.prepForSheet();
    EXPECT_TRUE(shown.indexing()) << "Stop is offered for a run the sheet did not start";
    EXPECT_EQ(timers.scheduledTimerCount(), 1u);
    timers.advance(SearchSetup::kProgressInterval);
    EXPECT_NE(shown.status, "Idle");
    setup.stopIndexing();
    // Checked with no waiting in between, so stopIndexing may return only after the background run
    // has really ended.
    EXPECT_TRUE(engine->backgroundIndexCompleted());
    EXPECT_TRUE(shown.idle());
    // Stopping leaves the progress timer scheduled; it goes away only on a later tick, and the
    // sheet must be opened again after that.
    ASSERT_TRUE(followProgress());

    // What the user must know of the index stands on the status line while nothing runs.
    const std::string lost = "The list of folders was lost: add your loop folders again with Set Up.";
    // The notice takes the place of "Idle" on the status line and does not disable Add, which the
    // user needs to act on it.
    setup.setNoticeSource([&] { return lost; });
    setup.prepForSheet();
    EXPECT_EQ(shown.status, lost);
    EXPECT_TRUE(shown.enabled.at(SearchSetupView::kAddDirectory));
}

TEST_F(SearchSetupTest, StopEndsTheRunAndTheNextTickStopsOnceMore)
{
    const fs::path a = folder("A");
    fill(a, 1500);
    engine->addDirectory(a.c_str());
    setup.prepForSheet();
    shown.selection = { 0 };
    // No selection change was announced here, so the presenter must ask the view for the selected
    // row itself.
    setup.indexDirectoryNow();
    setup.stopIndexing();
    EXPECT_TRUE(engine->backgroundIndexCompleted());
    EXPECT_TRUE(shown.idle());
    // The first post comes from the stop itself. The timer is still scheduled, and its final tick
    // brings the count to 2.
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(followProgress());
    EXPECT_EQ(changes, 2) << "the timer's last tick stops again";
    const std::int32_t state = engine->getIndexFile(0)->getState();
    // Stopped before it began, part of the way, or (on a fast machine) just after the end.
    EXPECT_TRUE(state == loop::CIndexFile::kNotIndexed || state == loop::CIndexFile::kPartiallyIndexed
        || state == loop::CIndexFile::kIndexed)
        << state;
}

TEST_F(SearchSetupTest, DeleteRemovesExactlyTheSelectedFoldersAndCheckBoxesToggle)
{
    for (const char* name : { "A", "B", "C", "D" })
        engine->addDirectory(folder(name).c_str());
    setup.prepForSheet();
    // The rows are out of order on purpose of the check: deleting row 0 first would shift D from 3
    // to 2 and C from 2 to 1, so deleting by stale numbers would hit the wrong folders. Only B may
    // remain, and the three deletions post one change.
    shown.selection = { 3, 0, 2 };
    setup.deleteDirectoryIndex();
    ASSERT_EQ(engine->indexFileCount(), 1);
    EXPECT_EQ(fs::path(engine->getIndexFile(0)->getRootPath()).filename(), "B");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shown.status, "Idle");

    // Each click flips the flag and posts, so one post from the deletion and two clicks make 3.
    // Row 4 does not exist with one folder left, so it neither flips nor posts.
    shown.selection = { 0 };
    setup.checkboxClicked();
    EXPECT_FALSE(engine->getIndexFile(0)->getEnabled());
    setup.checkboxClicked();
    EXPECT_TRUE(engine->getIndexFile(0)->getEnabled());
    EXPECT_EQ(changes, 3);
    shown.selection = { 4 };
    setup.checkboxClicked(); // a row that is not there
    EXPECT_EQ(changes, 3);
}

TEST_F(SearchSetupTest, IndexAllReadsEveryFolderAndEndsIdle)
{
    setup.prepForSheet();
    // With nothing to read there is no timer to wait for, yet the change is still posted. The
    // sheet counts as idle with Delete and Index Now enabled, although no row is selected.
    setup.indexAllDirectoriesNow();
    EXPECT_EQ(shown.status, "Idle");
    EXPECT_TRUE(shown.idle());
    EXPECT_EQ(changes, 1) << "no folders: back to idle at once";

    const fs::path a = folder("A"), b = folder("B");
    fill(a, 20);
    fill(b, 30);
    engine->addDirectory(a.c_str());
    engine->addDirectory(b.c_str());
    setup.indexAllDirectoriesNow();
    EXPECT_TRUE(shown.indexing());
    EXPECT_EQ(timers.scheduledTimerCount(), 1u) << "one timer follows every run";
    ASSERT_TRUE(followProgress());
    EXPECT_TRUE(shown.idle());
    // One post from the empty run and one from this run: two folders read together still end with
    // a single notification.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(setup.indexSizeAt(0), "20");
    EXPECT_EQ(setup.indexSizeAt(1), "30");
}

TEST_F(SearchSetupTest, DoneEndsTheSheetAndItsEndIsPosted)
{
    int exits = 0;
    foundation::ObserverToken exited = foundation::NotificationCenter::defaultCenter().addObserver(
        SearchSetupExitedNotification, {}, [&](const foundation::Notification&) { ++exits; });
    setup.prepForSheet();
    // The fake view only notes that it was asked to end and never reports back, so the test calls
    // sheetDidEnd itself, and that is where the exit is posted.
    setup.done();
    EXPECT_TRUE(shown.ended);
    EXPECT_TRUE(shown.spinnerShown) << "the spinner is back in its place";
    setup.sheetDidEnd(0);
    EXPECT_EQ(exits, 1);
}

TEST_F(SearchSetupTest, TheSheetsWidgetsTakeClicksKeysAndButtons)
{
    const fs::path a = folder("Drum Loops"), b = folder("Bass Loops");
    fill(a, 12);
    engine->updateIndex(engine->addDirectory(a.c_str()), false);
    engine->addDirectory(b.c_str());
    // From here on the presenter drives real widgets, so the checks read the sheet instead of the
    // fake view.
    SearchSetupSheet sheet(setup);
    setup.prepForSheet();
    sheet.resize(640, 300);
    sheet.show();
    uitest::processEvents();

    ui::TableView& table = sheet.table();
    ASSERT_EQ(table.numberOfRows(), 2);
    // The box is only part of its cell, so the click is aimed at the centre of the box's own frame
    // in column 0 of row 1, in viewport coordinates.
    const ui::Rect box = SearchSetupCheckBoxCell::boxFrame(table.frameOfCellAtColumn(0, 1));
    const QPointF centre(box.x + box.width / 2, box.y + box.height / 2);
    uitest::press(*table.viewport(), centre);
    uitest::release(*table.viewport(), centre);
    EXPECT_FALSE(engine->getIndexFile(1)->getEnabled()) << "the click on the box";
    EXPECT_EQ(table.selectedRow(), 1);
    EXPECT_TRUE(sheet.button(SearchSetupView::kDeleteDirectoryIndex).isEnabled());
    uitest::key(table, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(engine->getIndexFile(1)->getEnabled()) << "the space bar on the row";
    // Changed behind the table's back, so the table has to be reloaded before the picture is
    // taken; it then shows one box ticked and one not.
    engine->getIndexFile(1)->setEnabled(false);
    table.reloadData();

    const QString output = uitest::screenshotFolder() + "/search-setup.png";
    // Reading the file back shows that the picture was really written and can be decoded.
    sheet.grab().save(output);
    EXPECT_FALSE(QImage(output).isNull());

    // Row 1 is still selected from the click. Its folder, Bass Loops, was left empty, which is why
    // the finished line says 0 files.
    sheet.button(SearchSetupView::kIndexDirectoryNow).click();
    EXPECT_TRUE(sheet.button(SearchSetupView::kStopIndexing).isEnabled());
    EXPECT_FALSE(sheet.button(SearchSetupView::kDone).isEnabled());
    EXPECT_TRUE(sheet.spinner().isAnimating());
    ASSERT_TRUE(followProgress());
    EXPECT_EQ(sheet.statusLine().text(), "Finished Indexing 0 files (0 total)");
    EXPECT_FALSE(sheet.spinner().isVisible());

    // Selects Drum Loops, the indexed folder, through the table, so the deletion also shows that
    // the presenter reads the real selection and reloads the row count.
    table.selectRow(0, false);
    sheet.button(SearchSetupView::kDeleteDirectoryIndex).click();
    EXPECT_EQ(engine->indexFileCount(), 1);
    EXPECT_EQ(table.numberOfRows(), 1);
    int exits = 0;
    foundation::ObserverToken exited = foundation::NotificationCenter::defaultCenter().addObserver(
        SearchSetupExitedNotification, {}, [&](const foundation::Notification&) { ++exits; });
    // Unlike the fake, the real sheet reports its own end, so one click both hides it and posts
    // the exit once.
    sheet.button(SearchSetupView::kDone).click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(exits, 1);
}

} // namespace
