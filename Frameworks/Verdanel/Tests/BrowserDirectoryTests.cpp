// The Computer and Favorites tabs as rules over real folders made by the tests: the histories and
// their buttons, the path pop-ups, what opening and selecting rows previews, refreshing after the
// disk changed, the favourite buttons, the contextual menu and its file actions, and what drags
// carry and drops give. The tables are a record that announces its selection changes as a table
// does; the folders hold names with spaces, quotes, other letters and bytes that are no UTF-8,
// links that loop and links whose target is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "Foundation/Exception.h"
#include "Movie/Tests/MovieFixtures.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/LoopFileUtilities.h"
#include "Verdanel/Tests/BrowserFixture.h"

namespace browsertest {
namespace {

namespace fs = std::filesystem;
using Tab = DirectoryControllerView::Tab;
// The tab values also index the two-element arrays of RecordedTables, so they have to be 0 and 1.
constexpr Tab kComputer = DirectoryControllerView::kComputer;
constexpr Tab kFavorites = DirectoryControllerView::kFavorites;

// The two tables as the controller sees them: a selection per table, announced on every change.
class RecordedTables : public DirectoryControllerView {
public:
    // Registers itself as the controller's view at once, and the destructor takes it off again, so
    // the controller must outlive this object and is never left with a pointer to a destroyed one.
    explicit RecordedTables(DirectoryController& controller)
        : m_controller(controller)
    {
        m_controller.setView(this);
    }
    ~RecordedTables() override { m_controller.setView(nullptr); }

    // What the controller last showed or selected, one slot per tab. The tests read these members
    // directly instead of asking the controller.
    std::vector<int> selected[2];
    Navigation navigation[2];
    std::vector<PathItem> pathItems[2];
    FavoriteButton favoriteButton[2];
    int reloads[2] = { 0, 0 };

    void reloadTable(Tab tab) override
    {
        ++reloads[tab];
        // As a table keeps the selected rows that still exist.
        const int rows = m_controller.numberOfRows(tab);
        // Rows count from 0: with 3 rows left, a selected row 3 goes and row 2 stays. Unlike
        // change(), this tells the controller nothing.
        std::erase_if(selected[tab], [rows](int row) { return row >= rows; });
    }
    std::vector<int> selectedRows(Tab tab) const override { return selected[tab]; }
    void selectRow(Tab tab, int row) override { change(tab, { row }); }
    void deselectAll(Tab tab) override
    {
        // An empty selection stays silent, since nothing changes; selectRow() and click() announce
        // even when the row was selected already.
        if (!selected[tab].empty())
            change(tab, {});
    }
    void setAllowsMultipleSelection(bool) override { }
    void showNavigation(Tab tab, const Navigation& shown) override { navigation[tab] = shown; }
    void showPathItems(Tab tab, const std::vector<PathItem>& items) override { pathItems[tab] = items; }
    void showFavoriteButton(Tab tab, const FavoriteButton& button) override
    {
        // Title and enabled state are overwritten on each call, but an empty action leaves the one
        // recorded before. The action read by a test may therefore stem from an earlier call than
        // the title.
        favoriteButton[tab].title = button.title;
        if (!button.action.empty())
            favoriteButton[tab].action = button.action;
        favoriteButton[tab].enabled = button.enabled;
    }

    // A user's click on a row.
    void click(Tab tab, int row) { change(tab, { row }); }

private:
    void change(Tab tab, std::vector<int> rows)
    {
        // The rows are stored before the announcement, so that a controller asking selectedRows()
        // from inside the call gets the new selection and not the old one.
        selected[tab] = std::move(rows);
        m_controller.tableViewSelectionDidChange(tab);
    }

    DirectoryController& m_controller;
};

// Puts a RecordedTables between the tests and the browser's directory controller. Tests act
// through the controller or through clicks on the tables, then compare the controller's state with
// what the tables were shown.
class BrowserDirectory : public BrowserFixture {
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        browser = &sharedBrowser();
        directory = browser->directoryController();
        // The tables are attached before awakeFromNib(), so that whatever the controller shows on
        // waking is recorded; the start-up expectations in the tests depend on it.
        tables = std::make_unique<RecordedTables>(*directory);
        directory->awakeFromNib();
    }
    void TearDown() override
    {
        // The tables go first because their destructor still calls the controller, whatever the
        // base fixture does to it afterwards.
        tables.reset();
        BrowserFixture::TearDown();
    }

    // Row numbers depend on what else the folder holds, so tests look rows up by name. A missing
    // name records a failure without ending the test, and the caller goes on with -1.
    int rowNamed(Tab tab, const std::string& name) const
    {
        for (int row = 0; row < directory->numberOfRows(tab); ++row)
            if (directory->itemAtRowInTable(row, tab)->name() == name)
                return row;
        ADD_FAILURE() << name << " is not listed";
        return -1;
    }
    // Opens the folder from the path pop-up, as choosing one of its items does.
    void show(const fs::path& path) { directory->changePath(kComputer, path.string()); }
    // The second argument of openRow() stands for a double click; false is what the Return key
    // gives. The name is looked up in the folder the tab shows at that moment.
    void open(Tab tab, const std::string& name) { directory->openRow(rowNamed(tab, name), true); }
    std::string rootPath(Tab tab) const
    {
        // A null root means the tab shows its top level, which has no folder of its own; the
        // placeholder text lets tests compare both cases as strings.
        const FileNode* root = tab == kComputer ? directory->computerRoot() : directory->favoritesRoot();
        return root ? root->fullPath() : std::string("(top level)");
    }
    std::vector<std::string> historyPaths(Tab tab) const
    {
        // Collects plain names, not full paths, newest entry first: after opening A and then B the
        // result is B, A, (top level). A null entry is the top level.
        std::vector<std::string> paths;
        for (const foundation::Ref<FileNode>& entry : directory->history(tab))
            paths.push_back(entry ? entry->name() : std::string("(top level)"));
        return paths;
    }
    void selectTab(const char* identifier) { browser->syncTabView(identifier); }

    FileBrowser* browser = nullptr;
    DirectoryController* directory = nullptr;
    std::unique_ptr<RecordedTables> tables;
};

// Follows one history through every button. Entry 0 is the newest, going back raises the location
// and going forward lowers it, and a new entry first drops those in front of the current location.
TEST_F(BrowserDirectory, TheHistoryGoesBackAndForwardReusesTheNearestForwardEntryAndKeepsItsOldest)
{
    fs::create_directories(folder / "A" / "B");
    fs::create_directories(folder / "A" / "C");
    // At start-up: the top level only; nothing to go back or forward to.
    EXPECT_EQ(historyPaths(kComputer), (std::vector<std::string> { "(top level)" }));
    EXPECT_FALSE(tables->navigation[kComputer].back || tables->navigation[kComputer].forward);
    // The button for the place already shown is off: topLevel is false at the top level, and home
    // turns false further down once the home folder is shown.
    EXPECT_FALSE(tables->navigation[kComputer].topLevel);
    EXPECT_TRUE(tables->navigation[kComputer].home);
    ASSERT_EQ(tables->pathItems[kComputer].size(), 1u);
    // A path item without a path stands for the top level.
    EXPECT_FALSE(tables->pathItems[kComputer][0].path);
    EXPECT_FALSE(tables->navigation[kFavorites].topLevel);
    ASSERT_EQ(tables->pathItems[kFavorites].size(), 1u);

    show(folder / "A");
    open(kComputer, "B");
    directory->computerBackButtonClicked();
    EXPECT_EQ(rootPath(kComputer), (folder / "A").string());
    // The history is B, A, (top level), so one step back from location 0 lands on location 1,
    // which is A.
    EXPECT_EQ(directory->historyLocation(kComputer), 1);
    EXPECT_TRUE(tables->navigation[kComputer].forward);
    // B again: onto the forward entry, nothing inserted.
    open(kComputer, "B");
    EXPECT_EQ(historyPaths(kComputer), (std::vector<std::string> { "B", "A", "(top level)" }));
    EXPECT_EQ(directory->historyLocation(kComputer), 0);
    // Back, then C: B goes.
    directory->computerBackButtonClicked();
    open(kComputer, "C");
    // The location was 1, on A, with B in front of it. Opening C drops B and puts C in its place,
    // so the length stays at three.
    EXPECT_EQ(historyPaths(kComputer), (std::vector<std::string> { "C", "A", "(top level)" }));
    EXPECT_FALSE(tables->navigation[kComputer].forward);

    // Back past the oldest entry stays there; forward past the newest too.
    for (int i = 0; i < 4; ++i)
        directory->computerBackButtonClicked();
    // Three entries have the locations 0 to 2. Two of the four clicks get from C to the top level,
    // and the other two have to change nothing.
    EXPECT_EQ(directory->historyLocation(kComputer), 2);
    EXPECT_EQ(rootPath(kComputer), "(top level)");
    EXPECT_FALSE(tables->navigation[kComputer].back);
    for (int i = 0; i < 4; ++i)
        directory->computerForwardButtonClicked();
    EXPECT_EQ(rootPath(kComputer), (folder / "A" / "C").string());

    // Home twice: two entries, and back from the second still shows home.
    directory->computerHomeButtonClicked();
    directory->computerHomeButtonClicked();
    // The home folder differs from machine to machine, so the expected path is worked out from "~"
    // at run time.
    const std::string home = LoopFileUtilities::standardizedPath("~");
    EXPECT_EQ(rootPath(kComputer), home);
    EXPECT_FALSE(tables->navigation[kComputer].home);
    directory->computerBackButtonClicked();
    EXPECT_EQ(rootPath(kComputer), home);
    // Two home entries on top of C, A and the top level make five; going back moves the location
    // to 1 and removes nothing.
    EXPECT_EQ(directory->history(kComputer).size(), 5u);

    // The Computer button is one more entry: the top level.
    directory->computerComputerButtonClicked();
    EXPECT_EQ(rootPath(kComputer), "(top level)");
    // From location 1 the newer home entry is dropped and the top level is added, so the count
    // goes from five to four and back to five.
    EXPECT_EQ(directory->history(kComputer).size(), 5u) << "the forward entry went, the top level came";
    EXPECT_FALSE(directory->history(kComputer).front());
    // moveToIndex clamps into the history.
    directory->moveToIndex(99);
    // Five entries end at location 4, so 99 is cut down to 4.
    EXPECT_EQ(directory->historyLocation(kComputer), 4);
}

// Checks the pop-up of each tab: the Computer tab climbs to the root of the disk, while the
// Favorites tab stops at the favourite last opened from its top level.
TEST_F(BrowserDirectory, PathPopUpsListTheEnclosingFoldersUpToTheRootOrTheTopFavourite)
{
    const fs::path loops = folder / "Loops";
    fs::create_directories(loops / "Drums" / "Kicks");
    fs::create_directories(folder / "Other");
    show(loops / "Drums");
    // Every folder up to "/", then "/", then the Computer item.
    std::vector<std::string> expected;
    // The loop ends before the root, because the parent of "/" is "/" again and climbing on would
    // never finish. For /x/Loops/Drums it gives that path, /x/Loops and /x; "/" is then added by
    // hand.
    for (fs::path up = loops / "Drums"; up != up.root_path(); up = up.parent_path())
        expected.push_back(up.string());
    expected.push_back("/");
    // The one item beyond the folders is the Computer item, which has no path and is checked
    // separately below.
    ASSERT_EQ(tables->pathItems[kComputer].size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(tables->pathItems[kComputer][i].path, expected[i]);
    EXPECT_EQ(tables->pathItems[kComputer][0].title, "Drums");
    EXPECT_EQ(tables->pathItems[kComputer][expected.size() - 1].title, "/");
    EXPECT_EQ(tables->pathItems[kComputer].back().title, "Computer");
    EXPECT_FALSE(tables->pathItems[kComputer].back().path);

    // Choosing an item shows that folder, as a new history entry, also for the folder shown.
    const std::size_t entries = directory->history(kComputer).size();
    directory->changePath(kComputer, *tables->pathItems[kComputer][0].path);
    EXPECT_EQ(directory->history(kComputer).size(), entries + 1);
    // An empty path is what the Computer item carries, so this is the same as choosing that item.
    directory->changePath(kComputer, std::nullopt);
    EXPECT_EQ(rootPath(kComputer), "(top level)");
    EXPECT_FALSE(directory->history(kComputer).front()) << "the Computer item adds the top level";

    // Favourites: the folders below the favourite opened from the top level, then All Favorites.
    browser->addFavoriteWithPath(loops.string());
    browser->addFavoriteWithPath((folder / "Other").string());
    selectTab(FileBrowser::kFavoritesTab);
    open(kFavorites, "Loops");
    open(kFavorites, "Drums");
    open(kFavorites, "Kicks");
    std::vector<std::string> titles;
    for (const DirectoryControllerView::PathItem& item : tables->pathItems[kFavorites])
        titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string> { "Kicks", "Drums", "Loops", "All Favorites" }));
    // The top favourite is the one opened from the top level, not the folder shown, which is Kicks
    // two levels deeper.
    EXPECT_EQ(directory->topFavorite()->fullPath(), loops.string());
    // Another favourite becomes the top one; back in Loops, the pop-up holds only All Favorites.
    directory->favoritesAllButtonClicked();
    open(kFavorites, "Other");
    directory->favoritesBackButtonClicked();
    directory->favoritesBackButtonClicked();
    // Two steps back from Other pass the top level and reach Kicks. The top favourite is still
    // Other, and Kicks does not lie below it, so the pop-up has no folders to list.
    EXPECT_EQ(rootPath(kFavorites), (loops / "Drums" / "Kicks").string());
    ASSERT_EQ(tables->pathItems[kFavorites].size(), 1u);
    EXPECT_EQ(tables->pathItems[kFavorites][0].title, "All Favorites");
    // A favourite that is "/" ends its pop-up after the item of "/".
    EXPECT_THROW(directory->setTopFavorite(nullptr), foundation::Exception);
    directory->setTopFavorite(node("/").get());
    const auto fromRoot = directory->pathItems(kFavorites, loops.string());
    // The last item is All Favorites, so the one before it is the end of the folder list. With "/"
    // as the top favourite the climb has to stop there by itself.
    EXPECT_EQ(fromRoot[fromRoot.size() - 2].path, std::optional<std::string>("/"));
}

// Selecting and opening go different ways for each kind of row. The folder holds a loop, movies, a
// subfolder and three links: one to nothing, one to itself and one back to its own parent.
TEST_F(BrowserDirectory, OpeningAndSelectingRowsPreviewsAudioShowsMoviesClearsForFoldersAndSkipsDeadLinks)
{
    host->openDocument();
    writeLoop("Kick.aif");
    moviefixtures::Movies movies;
    std::string failure;
    // Stops the test when the movies cannot be made, as the name of the clip used below would then
    // point at no file.
    ASSERT_TRUE(moviefixtures::makeMovies(folder.path(), movies, failure)) << failure;
    const std::string clip = movies.mov.filename().string();
    fs::create_directories(folder / "Sub");
    fs::create_symlink(folder / "gone", folder / "Dead link");
    fs::create_symlink(folder / "Self link", folder / "Self link");
    // Sub/Up leads to the folder that holds Sub, so paths such as Sub/Up/Sub can be opened without
    // end.
    fs::create_symlink(folder.path(), folder / "Sub" / "Up");
    show(folder.path());

    tables->click(kComputer, rowNamed(kComputer, "Kick.aif"));
    EXPECT_TRUE(configuration->isPreviewing()) << "an audio file plays when selected";
    // Counted once the folder is shown. The double clicks on files and on the two bad links below
    // must leave this number as it is.
    const int entries = int(directory->history(kComputer).size());
    directory->openRow(rowNamed(kComputer, "Kick.aif"), true);
    EXPECT_TRUE(browser->previewEnabled()) << "a double click adds nothing";

    tables->click(kComputer, rowNamed(kComputer, clip));
    EXPECT_FALSE(browser->previewEnabled()) << "a movie shows without playing";
    ASSERT_NE(browser->previewNode(), nullptr);
    EXPECT_EQ(browser->previewNode()->name(), clip);
    EXPECT_EQ(record(*browser).shown, FileBrowserView::InfoView::kBigMovie);
    // Return shows it the same way; a double click plays it.
    directory->openRow(rowNamed(kComputer, clip), false);
    EXPECT_FALSE(browser->previewEnabled());
    // The same row and the same movie as just before; the double click flag alone turns playing
    // on.
    directory->openRow(rowNamed(kComputer, clip), true);
    EXPECT_TRUE(browser->previewEnabled());
    tables->click(kComputer, rowNamed(kComputer, "Sub"));
    EXPECT_EQ(browser->previewNode(), nullptr) << "a folder clears the preview";

    // Links whose target is gone, or that lead to themselves, are not opened.
    directory->openRow(rowNamed(kComputer, "Dead link"), true);
    directory->openRow(rowNamed(kComputer, "Self link"), true);
    EXPECT_EQ(rootPath(kComputer), folder.path().string());
    EXPECT_EQ(int(directory->history(kComputer).size()), entries);
    // A link back up is a folder like any other: the tree goes round as often as asked.
    open(kComputer, "Sub");
    open(kComputer, "Up");
    open(kComputer, "Sub");
    // The path shown keeps the link as it was walked through. Resolving it would give Sub itself
    // and lose the way back the user took.
    EXPECT_EQ(rootPath(kComputer), (folder / "Sub" / "Up" / "Sub").string());
    // rowNamed() gives -1 for a name that is not listed, so this asks whether the link shows up
    // again one round deeper.
    EXPECT_GE(rowNamed(kComputer, "Up"), 0);
}

// Each name has to survive listing, opening and dragging byte for byte, without being converted or
// quoted on the way.
TEST_F(BrowserDirectory, AwkwardNamesAreListedOpenedAndDraggedByTheirOwnBytes)
{
    // The byte 0xE9 announces a longer UTF-8 sequence, but a space follows, so the name is not
    // valid UTF-8. The file system must accept names as plain bytes for this.
    const std::string latin1 = std::string("Caf") + char(0xE9) + " \"loops\"";
    const std::vector<std::string> names = { "With spaces", "It's \"quoted\"", "Über Störe", latin1 };
    for (const std::string& name : names) {
        fs::create_directories(folder / name);
        writeLoop(name + "/Kick.aif");
    }
    show(folder.path());
    ASSERT_EQ(directory->numberOfRows(kComputer), int(names.size()));
    for (const std::string& name : names) {
        // The previous round left the tab inside another folder, and open() can find the name only
        // in the folder that holds all four.
        show(folder.path());
        open(kComputer, name);
        ASSERT_EQ(rootPath(kComputer), (folder / name).string());
        DirectoryController::DraggedFiles files;
        // Kick.aif is the one file in each folder, so it is row 0.
        ASSERT_TRUE(directory->writeRows(kComputer, { 0 }, files));
        EXPECT_EQ(files.type, FilePathPboardType);
        EXPECT_EQ(files.paths, (std::vector<std::string> { (folder / name / "Kick.aif").string() }));
    }

    // A folder that cannot be read stays closed, and says which one.
    if (::geteuid() != 0) {
        // The superuser can list a folder whatever its permissions say, so this part runs for
        // other users only.
        fs::create_directories(folder / "Locked");
        fs::permissions(folder / "Locked", fs::perms::none);
        show(folder.path());
        EXPECT_THROW(open(kComputer, "Locked"), foundation::Exception);
        EXPECT_EQ(rootPath(kComputer), folder.path().string());
        // The rights are given back so that the folder can be listed again when the temporary
        // files are cleared away. The checks above do not end the test on failure, so this line is
        // still reached.
        fs::permissions(folder / "Locked", fs::perms::owner_all);
    }
    // A folder shown that went: the refresh shows the top level.
    show(folder / names[0]);
    fs::remove_all(folder / names[0]);
    directory->refresh();
    EXPECT_EQ(rootPath(kComputer), "(top level)");
}

// Changes the disk behind the controller's back and refreshes. What still exists keeps its place
// and its selection, what went leaves the history, and nothing starts to play on the way.
TEST_F(BrowserDirectory, ARefreshDropsFoldersThatWentAndKeepsTheSelectedFileWithoutPlayingIt)
{
    host->openDocument();
    fs::create_directories(folder / "A" / "B");
    writeLoop("A/Snare.aif");
    show(folder / "A");
    open(kComputer, "B");
    directory->computerBackButtonClicked();
    tables->click(kComputer, rowNamed(kComputer, "Snare.aif"));
    // The click started the preview. It is stopped first, so that a preview found running after
    // the refresh could come from the refresh alone.
    configuration->stopPreview();
    browser->stopPreview();

    // A file added before the selected one moves it down a row; it stays selected, unplayed.
    writeLoop("A/Kick.aif");
    directory->refresh();
    ASSERT_EQ(tables->selected[kComputer].size(), 1u);
    // Kick.aif sorts before Snare.aif and pushes it down, so the selection is checked by name; the
    // old row number would now mean another item.
    EXPECT_EQ(directory->itemAtRowInTable(tables->selected[kComputer][0], kComputer)->name(), "Snare.aif");
    EXPECT_FALSE(configuration->isPreviewing());
    // The refresh selects the row again without playing it, and must leave previewing switched on
    // for the selections that follow.
    EXPECT_TRUE(browser->shouldPreview());

    // B went: its forward entry goes; then A went: the top level is shown.
    fs::remove_all(folder / "A" / "B");
    directory->refresh();
    // The history was B, A, (top level) with location 1. Dropping B in front of A moves A to
    // location 0, so the location has to shrink along with the list.
    EXPECT_EQ(historyPaths(kComputer), (std::vector<std::string> { "A", "(top level)" }));
    EXPECT_EQ(directory->historyLocation(kComputer), 0);
    fs::remove_all(folder / "A");
    directory->refresh();
    EXPECT_EQ(rootPath(kComputer), "(top level)");
    EXPECT_EQ(historyPaths(kComputer), (std::vector<std::string> { "(top level)" }));
    EXPECT_EQ(directory->historyLocation(kComputer), 0);

    // Selecting by path in the folder shown: a new node for the same folder, one more entry.
    writeLoop("Loop.aif");
    browser->selectFileWithPath((folder / "Loop.aif").string());
    // Counted after the first selection, which had to leave the top level, so that the second one
    // is measured alone, with its folder already shown.
    const std::size_t entries = directory->history(kComputer).size();
    browser->selectFileWithPath((folder / "Loop.aif").string());
    EXPECT_EQ(directory->history(kComputer).size(), entries + 1);
    EXPECT_EQ(directory->selectedItem()->name(), "Loop.aif");
    EXPECT_FALSE(configuration->isPreviewing()) << "selected by path, shown, not played";
}

// One button per tab adds or removes a favourite. Its title, action and enabled state are compared
// after each change of the selection or of the favourites.
TEST_F(BrowserDirectory, TheFavouriteButtonsFollowTheSelectionAndTheFavourites)
{
    host->openDocument();
    for (const char* name : { "Bass", "Drums", "Keys" })
        fs::create_directories(folder / name);
    EXPECT_EQ(tables->favoriteButton[kComputer].title, kAddFavoriteText);
    // With nothing selected each button keeps a title but cannot be pressed.
    EXPECT_FALSE(tables->favoriteButton[kComputer].enabled);
    EXPECT_EQ(tables->favoriteButton[kFavorites].title, kRemoveFavoriteText);
    EXPECT_FALSE(tables->favoriteButton[kFavorites].enabled);

    browser->addFavoriteWithPath((folder / "Bass").string());
    show(folder.path());
    tables->click(kComputer, rowNamed(kComputer, "Drums"));
    EXPECT_EQ(tables->favoriteButton[kComputer].title, kAddFavoriteText);
    EXPECT_EQ(tables->favoriteButton[kComputer].action, "addFavorite:");
    EXPECT_TRUE(tables->favoriteButton[kComputer].enabled);
    // In the Favorites tab, Bass is selected; adding Drums from the Computer tab keeps it selected.
    selectTab(FileBrowser::kFavoritesTab);
    tables->click(kFavorites, rowNamed(kFavorites, "Bass"));
    EXPECT_EQ(directory->selectedFavoritePath(), (folder / "Bass").string());
    selectTab(FileBrowser::kComputerTab);
    // The sender is the Computer tab's own button, so the row selected in that tab, Drums, is
    // added. The button then has to turn into its opposite without a new click.
    directory->addFavorite(directory->computerFavoriteButton());
    EXPECT_EQ(tables->favoriteButton[kComputer].title, kRemoveFavoriteText);
    EXPECT_EQ(tables->favoriteButton[kComputer].action, "removeFavorite:");
    ASSERT_EQ(directory->numberOfRows(kFavorites), 2);
    // Adding Drums may move rows, so the selection is compared by name. at(0) throws on a
    // selection that got lost, which fails the test instead of reading past the end.
    EXPECT_EQ(directory->itemAtRowInTable(tables->selected[kFavorites].at(0), kFavorites)->name(), "Bass");

    // Removing the selected favourite with its button selects the last one left, without playing.
    selectTab(FileBrowser::kFavoritesTab);
    tables->click(kFavorites, rowNamed(kFavorites, "Drums"));
    directory->removeFavorite(directory->favoritesFavoriteButton());
    EXPECT_EQ(browser->favoritePaths(), (std::vector<std::string> { (folder / "Bass").string() }));
    ASSERT_EQ(tables->selected[kFavorites].size(), 1u);
    // Of Bass and Drums, Drums is removed, and the selection has to move to Bass instead of
    // staying empty or pointing at a row that is gone.
    EXPECT_EQ(directory->itemAtRowInTable(tables->selected[kFavorites][0], kFavorites)->name(), "Bass");
    EXPECT_FALSE(configuration->isPreviewing());
    EXPECT_TRUE(browser->shouldPreview());

    // A favourite whose folder went is listed, and selecting it shows what is known of it.
    fs::remove_all(folder / "Bass");
    directory->refreshFavorites();
    tables->click(kFavorites, 0);
    // There is no file left to preview, so the node is null, but the location text still has to
    // name the lost folder.
    EXPECT_EQ(browser->previewNode(), nullptr);
    EXPECT_NE(record(*browser).location.find("Bass"), std::string::npos) << record(*browser).location;
}

// Checks which menu items are enabled for each kind of row, then that the sender decides what an
// action works on: the menu's row or the selected one.
TEST_F(BrowserDirectory, TheContextualMenuEnablesItsItemsByTheRowAndItsActionsActOnIt)
{
    recordingtest::TestHostDocument& document = host->openDocument();
    writeLoop("Kick.aif");
    // The file holds five letters and no movie data; its extension is what makes it a movie for
    // the menu.
    std::ofstream(folder / "Clip.mov") << "movie";
    fs::create_directories(folder / "Folder");
    browser->addFavoriteWithPath((folder / "Folder").string());
    show(folder.path());
    // Maps each action to its enabled state, so the comparison does not depend on the order of the
    // items. Asking for the menu also makes that row the one the menu's actions work on.
    auto enabled = [&](const std::string& name) {
        std::map<std::string, bool> items;
        for (const DirectoryController::ContextMenuItem& item :
            directory->menuForTableColumn(rowNamed(kComputer, name)))
            items[item.action] = item.enabled;
        return items;
    };
    using Items = std::map<std::string, bool>;
    // Folder is a favourite already, so it can be removed but not added; Clip.mov below is the
    // reverse case.
    EXPECT_EQ(enabled("Folder"),
        (Items { { "addFavorite:", false }, { "removeFavorite:", true }, { "replaceSelectedLoops:", false },
            { "openInEditor:", false }, { "revealInFileViewer:", true } }));
    EXPECT_EQ(enabled("Clip.mov"),
        (Items { { "addFavorite:", true }, { "removeFavorite:", false }, { "replaceSelectedLoops:", false },
            { "openInEditor:", false }, { "revealInFileViewer:", true } }));
    EXPECT_FALSE(enabled("Kick.aif")["replaceSelectedLoops:"]) << "no loops selected in the song";
    // Stands in for a song with loops selected. Nothing else changes between the two checks, so
    // the selection alone enables the item.
    document.selectedSections = true;
    EXPECT_TRUE(enabled("Kick.aif")["replaceSelectedLoops:"]);
    EXPECT_TRUE(enabled("Kick.aif")["openInEditor:"]);
    const std::vector<DirectoryController::ContextMenuItem> items
        = directory->menuForTableColumn(rowNamed(kComputer, "Kick.aif"));
    // The title names the loop without its extension. Titles are tested by position, and the
    // replace item is the third.
    EXPECT_EQ(items[2].title, "Replace Selected Loops with Kick");

    // The menu's items act on its row; the same actions from elsewhere on the selected row.
    directory->replaceSelectedLoops(directory->contextualMenu());
    EXPECT_EQ(document.replacements.size(), 1u);
    // Now the two rows differ: the menu was last asked for on Kick.aif, while Folder is selected.
    // The next two calls show which sender leads to which row.
    tables->click(kComputer, rowNamed(kComputer, "Folder"));
    directory->addFavorite(directory->contextualMenu());
    directory->removeFavorite(nullptr);
    EXPECT_EQ(browser->favoritePaths(), (std::vector<std::string> { (folder / "Kick.aif").string() }))
        << "the menu's row became a favourite, the selected folder is none any more";

    // Actions on a file that went say which file.
    directory->menuForTableColumn(rowNamed(kComputer, "Kick.aif"));
    // Removed after the menu was made and without a refresh, so the controller still lists the
    // file and each action has to notice the loss itself.
    fs::remove(folder / "Kick.aif");
    for (auto action : { &DirectoryController::revealInFileViewer, &DirectoryController::openInEditor,
             &DirectoryController::replaceSelectedLoops }) {
        // An action that returns quietly is a failure as well, because the user would not learn
        // why nothing happened. The message is checked for its wording, not in full.
        try {
            (directory->*action)(directory->contextualMenu());
            ADD_FAILURE() << "an action on a file that went did nothing";
        } catch (const foundation::Exception& error) {
            EXPECT_NE(std::string(error.what()).find("no longer exists"), std::string::npos) << error.what();
        }
    }
    // Still the one replacement from before: the failing action must not reach the document.
    EXPECT_EQ(document.replacements.size(), 1u);
}

// Dragging a folder gives either its own path or, with multiple selection and folder dragging on,
// the files inside it, each under its resolved path.
TEST_F(BrowserDirectory, DragsCarryResolvedPathsDepthFirstWithoutFollowingLinkedFolders)
{
    fs::create_directories(folder / "Kit" / "A");
    fs::create_directories(folder / "Kit" / "B");
    writeLoop("Kit/A/1.aif");
    writeLoop("Kit/A/2.aif");
    writeLoop("Kit/B/3.aif");
    writeLoop("Kit/0.aif");
    // This link leads back to the folder that holds it. A walk that followed linked folders would
    // never come to an end.
    fs::create_symlink(folder / "Kit", folder / "Kit" / "B" / "Loop back");
    fs::create_symlink(folder / "Kit" / "0.aif", folder / "Kit" / "Link.aif");
    show(folder.path());
    const int kit = rowNamed(kComputer, "Kit");

    DirectoryController::DraggedFiles files;
    EXPECT_TRUE(directory->writeRows(kComputer, { kit }, files));
    EXPECT_EQ(files.type, FilePathPboardType);
    // With the default settings the folder travels as one path, spelled as it is listed.
    EXPECT_EQ(files.paths, (std::vector<std::string> { (folder / "Kit").string() }));
    EXPECT_FALSE(directory->writeRows(kComputer, {}, files));

    browser->setAllowsMultipleSelection(true);
    browser->setAllowsDraggingDirectories(true);
    ASSERT_TRUE(directory->writeRows(kComputer, { kit }, files));
    EXPECT_EQ(files.type, FilePathsPboardType);
    // The expanded drag carries resolved paths, so the expected ones are resolved too; the
    // temporary folder may itself lie behind a link.
    const fs::path kitPath = fs::canonical(folder / "Kit");
    // Files and folders come in name order, and a folder's content comes in its place: 0.aif, A
    // with 1 and 2, B with 3, then Link.aif. The link resolves to 0.aif, which is therefore listed
    // twice, and "Loop back" adds nothing.
    EXPECT_EQ(files.paths,
        (std::vector<std::string> { (kitPath / "0.aif").string(), (kitPath / "A/1.aif").string(),
            (kitPath / "A/2.aif").string(), (kitPath / "B/3.aif").string(), (kitPath / "0.aif").string() }));
    EXPECT_FALSE(directory->writeRows(kComputer, {}, files));
    browser->setAllowsMultipleSelection(false);
}

// A drop goes through three steps, each tested in turn: readDrop() turns the offered data into
// paths, validateDrop() decides whether they may become favourites, and acceptDrop() adds them.
TEST_F(BrowserDirectory, DropsOfExistingPathsBecomeFavouritesAndAnythingElseIsRefused)
{
    fs::create_directories(folder / "Drums");
    fs::create_directories(folder / "Bass line");
    writeLoop("Kick.aif");
    std::ofstream(folder / "notes.txt") << "text";
    browser->addFavoriteWithPath((folder / "Drums").string());
    using Offered = std::vector<DirectoryController::OfferedData>;
    const std::string drums = (folder / "Drums").string(), bass = (folder / "Bass line").string();
    auto plist = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>" + body + "</array></plist>";
    };
    // One offer and what has to be read from it. No type means the offer is refused; missing names
    // those of the paths that do not exist, which stay in paths as well.
    struct Case {
        const char* what;
        Offered offered;
        std::optional<std::string> type;
        std::vector<std::string> paths;
        std::vector<std::string> missing = {};
    };
    // The folder's name holds a space, which a URL cannot carry as it is, so reading the URL back
    // also has to undo the escaping.
    const std::string bassURL = loop::fileURLOfPath(folder.path() / "Bass line");
    // Our own types win over plain text even when the text is offered first. One unusable entry
    // refuses the whole offer, whereas an absolute path to nothing is still read and reported as
    // missing.
    const Case cases[] = {
        { "our one path", { { FilePathPboardType, bass } }, FilePathPboardType, { bass } },
        { "our type first", { { "text/plain", drums }, { FilePathPboardType, bass } }, FilePathPboardType, { bass } },
        { "a list", { { FilePathsPboardType, plist("<string>" + bass + "</string><string>" + drums + "</string>") } },
            FilePathsPboardType, { bass, drums } },
        { "a list holding a number",
            { { FilePathsPboardType, plist("<string>" + bass + "</string><integer>3</integer>") } }, std::nullopt, {} },
        { "a list that is no property list", { { FilePathsPboardType, "<array>" } }, std::nullopt, {} },
        { "file URLs", { { "text/uri-list", bassURL + "\r\n# a comment\r\n" } }, "NSFilenamesPboardType", { bass } },
        { "a web address", { { "text/uri-list", "https://example.org/Bass\r\n" } }, std::nullopt, {} },
        { "text of a path", { { "text/plain", drums + "\n" } }, "NSStringPboardType", { drums } },
        { "text of a file URL", { { "text/plain", bassURL } }, "NSStringPboardType", { bass } },
        { "a relative path", { { "text/plain", "Drums" } }, std::nullopt, {} },
        { "two lines of text", { { "text/plain", drums + "\n" + bass + "\r\n" } }, "NSStringPboardType",
            { drums, bass } },
        { "a line of text that is no path", { { "text/plain", drums + "\nDrums" } }, std::nullopt, {} },
        { "a path to nothing", { { "text/plain", drums + "/gone" } }, "NSStringPboardType", { drums + "/gone" },
            { drums + "/gone" } },
        { "a list naming a file that is gone",
            { { FilePathsPboardType, plist("<string>" + drums + "/gone</string><string>" + bass + "</string>") } },
            FilePathsPboardType, { drums + "/gone", bass }, { drums + "/gone" } },
        { "nothing we read", { { "image/png", "x" } }, std::nullopt, {} },
    };
    for (const Case& each : cases) {
        const std::optional<DirectoryController::DropPayload> drop = DirectoryController::readDrop(each.offered);
        // Compares two optionals, so a refusal that was expected and one that was not are told
        // apart without touching an empty payload.
        EXPECT_EQ(drop ? std::optional<std::string>(drop->type) : std::nullopt, each.type) << each.what;
        if (drop) {
            EXPECT_EQ(drop->paths, each.paths) << each.what;
            EXPECT_EQ(drop->missing, each.missing) << each.what;
        }
    }

    // Leaves the list of missing paths empty, so the refusal of the path that is gone, further
    // down, has to come from looking at the path itself.
    auto validate = [&](const std::string& type, std::vector<std::string> paths, bool fromFavorites = false) {
        return directory->validateDrop(kFavorites, { type, std::move(paths), fromFavorites });
    };
    EXPECT_TRUE(validate(FilePathPboardType, { bass }));
    EXPECT_FALSE(validate(FilePathPboardType, { drums })) << "already a favourite";
    EXPECT_FALSE(validate(FilePathPboardType, { bass }, true)) << "favourites are not reordered";
    EXPECT_FALSE(validate(FilePathPboardType, { (folder / "notes.txt").string() })) << "no favourite type";
    // One new path is enough for a list, although Drums is a favourite already. The list with
    // notes.txt below fails because every entry has to be of a type that can be a favourite.
    EXPECT_TRUE(validate(FilePathsPboardType, { drums, bass })) << "one of them is new";
    EXPECT_FALSE(validate(FilePathsPboardType, { drums }));
    EXPECT_FALSE(validate(FilePathsPboardType, { bass, (folder / "notes.txt").string() }));
    EXPECT_FALSE(validate(FilePathPboardType, { drums + "/gone" }));
    // The same two paths pass as a list of our own type, so it is the text type that limits the
    // drop to one.
    EXPECT_FALSE(validate(DirectoryController::kStringPboardType, { bass, drums }))
        << "text names one favourite at a time";
    const DirectoryController::DropPayload withGone { FilePathsPboardType, { bass, drums + "/gone" }, false,
        { drums + "/gone" } };
    EXPECT_FALSE(directory->validateDrop(kFavorites, withGone)) << "a file that is gone makes no favourite";
    EXPECT_FALSE(directory->validateDrop(kComputer, { FilePathPboardType, { bass }, false }));
    // The values 0 to 6 are accepted except 3; -1 and 7 check the first value outside on either
    // side.
    for (const std::int32_t type : { -1, 0, 1, 2, 3, 4, 5, 6, 7 })
        EXPECT_EQ(DirectoryController::isValidNodeTypeForFavorites(type), type >= 0 && type <= 6 && type != 3) << type;

    selectTab(FileBrowser::kFavoritesTab);
    // The tab is moved into a folder first, as the last check would otherwise hold without the
    // drop doing anything.
    open(kFavorites, "Drums");
    EXPECT_FALSE(directory->acceptDrop(kComputer, { FilePathsPboardType, { bass }, false }));
    EXPECT_FALSE(directory->acceptDrop(kFavorites, withGone));
    EXPECT_TRUE(
        directory->acceptDrop(kFavorites, { FilePathsPboardType, { bass, (folder / "Kick.aif").string() }, false }));
    // Drums was there before, and the drop adds Bass line and Kick.aif. The two refused drops
    // above must have added nothing.
    EXPECT_EQ(browser->favoritePaths().size(), 3u);
    EXPECT_EQ(rootPath(kFavorites), "(top level)") << "a drop shows the favourites' top level";
}

} // namespace
} // namespace browsertest
