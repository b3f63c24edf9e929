// The search controller over a real loop index, through a record of what it shows: the keyword
// vocabulary and lists, the keyword buttons and their custom keywords shared between browsers,
// searches with their filters on the search thread, matched keywords, pages and header sorts, and
// what a chosen result does: preview, favourites, drags, the context menu and its actions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "Foundation/ApplicationActivity.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/PropertyList.h"
#include "Plinthe/Search/CSearchIndex.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Plinthe/Tests/SearchTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Events/Event.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/Files/CustomKeywordButtonCell.h"
#include "Verdanel/Files/SearchController.h"
#include "Verdanel/Files/SearchSetup.h"
#include "Verdanel/Tests/SearchTestHost.h"
#include "Zeltrix/CURL.h"

namespace {

namespace fs = std::filesystem;
using foundation::PropertyList;
using foundation::Ref;
using View = SearchControllerView;

// What the controller showed, kept as a person would read it off the tab. Selection changes
// reach the controller as a table's would.
class ShownSearch final : public SearchControllerView {
public:
    // Not owned. SearchTab sets it before it gives this view to the controller; the methods that
    // count rows or report a selection use it without a null check.
    SearchController* controller = nullptr;
    // An ordered set for each table, so selected rows come out ascending and without duplicates. A
    // table with no entry has nothing selected.
    std::map<Table, std::set<int>> selection;
    // The pop-ups are read with at(), so one without an entry here throws. Signature tag 4 is 4/4,
    // and keyword type 0 lists all keywords.
    std::map<PopUp, int> tags { { kKeyTypePopUp, 0 }, { kSignaturePopUp, 4 }, { kKeywordTypesPopUp, 0 } };
    // Holds just the controls the controller has set; isControlEnabled takes a control without an
    // entry as enabled.
    std::map<Control, bool> enabled;
    std::string name, favoriteTitle, range, notice;
    bool constrainKey = false;
    KeywordView keywordView = kColumnView;
    int switchTag = 0;
    bool columnKeyLoop = false;
    int sheets = 0;
    // What perform caught, as the action's name, a colon and the reason. Tests check that it is
    // empty to show that nothing failed unseen.
    std::vector<std::string> failures;
    std::string sortColumn;
    bool sortAscending = true;

    int rows(Table table) const { return controller->numberOfRows(table); }

    // Rows past the new end leave the selection, as the table may have shrunk. The controller is
    // told just when something was dropped: with rows 1 and 4 selected and three rows left, row 1
    // stays and one change is reported.
    void reloadTable(Table table) override
    {
        std::set<int>& selected = selection[table];
        const std::size_t before = selected.size();
        std::erase_if(selected, [&](int row) { return row >= rows(table); });
        if (selected.size() != before)
            controller->tableViewSelectionDidChange(table);
    }
    void deselectAllRows(Table table) override
    {
        // With nothing selected no change is reported, so the controller does not run its
        // selection handling for a call that alters nothing.
        if (selection[table].empty())
            return;
        selection[table].clear();
        controller->tableViewSelectionDidChange(table);
    }
    // A row outside the table is ignored. Without extend the new selection is this row alone; with
    // it the row joins the others. Selecting what is selected already reports nothing, which also
    // keeps a controller that selects rows while handling a change from calling itself without
    // end.
    void selectRow(Table table, int row, bool extend) override
    {
        if (row < 0 || row >= rows(table))
            return;
        std::set<int> next = extend ? selection[table] : std::set<int>();
        next.insert(row);
        if (next == selection[table])
            return;
        // Stored before the controller is told, because it may read the selection back during the
        // call.
        selection[table] = next;
        controller->tableViewSelectionDidChange(table);
    }
    // As a person clicks: rows chosen at once.
    void choose(Table table, std::set<int> rows)
    {
        // Unlike selectRow, this checks no range and reports even an unchanged choice, so a test
        // must pass rows that exist.
        selection[table] = std::move(rows);
        controller->tableViewSelectionDidChange(table);
    }
    std::vector<int> selectedRows(Table table) const override
    {
        const auto found = selection.find(table);
        return found == selection.end() ? std::vector<int>()
                                        : std::vector<int>(found->second.begin(), found->second.end());
    }
    // Several selected rows are represented by the highest: rows 0 and 2 give 2. With none
    // selected the answer is -1.
    int selectedRow(Table table) const override
    {
        const std::vector<int> rows = selectedRows(table);
        return rows.empty() ? -1 : rows.back();
    }
    void scrollRowToVisible(Table, int) override { }
    void setTableNeedsDisplay(Table) override { }
    void setAllowsMultipleSelection(Table, bool) override { }
    // At ten points a character this leaves room for 100 characters, so the texts in these tests
    // are not shortened by their column.
    float columnWidth(Table, const std::string&) const override { return 1000.0f; }
    void highlightSortColumn(const std::string& identifier, bool ascending) override
    {
        sortColumn = identifier;
        sortAscending = ascending;
    }
    int selectedTag(PopUp popUp) const override { return tags.at(popUp); }
    // Tag and index are one number here: selectIndex writes the same map that selectedTag reads,
    // so a test can set either by writing to tags.
    int selectedIndex(PopUp popUp) const override { return tags.at(popUp); }
    void selectIndex(PopUp popUp, int index) override { tags[popUp] = index; }
    std::string nameFilterText() const override { return name; }
    void setNameFilterText(const std::string& text) override { name = text; }
    bool isControlEnabled(Control control) const override
    {
        const auto found = enabled.find(control);
        return found == enabled.end() || found->second;
    }
    void setControlEnabled(Control control, bool flag) override { enabled[control] = flag; }
    void setFavoriteButtonTitle(const std::string& title) override { favoriteTitle = title; }
    bool constrainKeyState() const override { return constrainKey; }
    void setConstrainKeyState(bool on) override { constrainKey = on; }
    void setRangeText(const std::string& text) override { range = text; }
    void setIndexNotice(const std::string& text) override { notice = text; }
    KeywordView selectedKeywordView() const override { return keywordView; }
    void selectKeywordView(KeywordView view) override { keywordView = view; }
    int selectedColumnsOrButtonsTag() const override { return switchTag; }
    void selectColumnsOrButtonsTag(int tag) override { switchTag = tag; }
    void setTabNavigationOrder(bool columnView) override { columnKeyLoop = columnView; }
    void setCustomKeywordMenu(const CustomKeywordMenu&) override { }
    void beginSetupSheet(SearchSetup&) override { ++sheets; }
    // Ten points a character, shortened in the middle.
    std::string truncateToWidth(const std::string& text, float width, int) const override
    {
        // A negative width counts as zero. The ellipsis takes the place of one character: "Drums"
        // at width 35 has room for 3, so one character is kept in front and one behind, which
        // gives D, the ellipsis and s.
        const std::size_t fits = std::size_t(std::max(width, 0.0f) / 10.0f);
        if (text.size() <= fits)
            return text;
        const std::size_t head = fits > 1 ? (fits - 1) / 2 : 0;
        // An odd remainder goes to the end of the text: with room for 4, one character is kept in
        // front and two behind. With room for one or none, head is 0 and substr starts at the
        // text's size, which is allowed and yields nothing, so the ellipsis stands alone.
        return text.substr(0, head) + "\u2026" + text.substr(text.size() - (fits > 1 ? fits - 1 - head : 0));
    }
    // An exception from an action is recorded and not passed on, so the test carries on and can
    // check it afterwards. Something thrown that is not a std::exception still passes through.
    void perform(std::string_view action, const std::function<void()>& body) override
    {
        try {
            body();
        } catch (const std::exception& error) {
            failures.push_back(std::string(action) + ": " + error.what());
        }
    }
};

// The set-up sheet's view, so that the controller's set-up runs as with the sheet.
class SearchTabSheet final : public SearchSetupView {
public:
    void setButtonEnabled(Button, bool) override { }
    void setStatusText(const std::string&) override { }
    void reloadTable() override { }
    // No row of the sheet counts as selected, so set-up steps that work on selected folders find
    // none. Tests call the set-up object directly instead.
    std::vector<int> selectedRows() const override { return {}; }
    int selectedRow() const override { return -1; }
    void selectRow(int, bool) override { }
    void setSpinnerShown(bool) override { }
    void setSpinnerAnimating(bool) override { }
    QWidget* sheetWindow() const override { return nullptr; }
    void endSheet() override { }
};

// One browser's search tab: the controller, what it shows, and the browser around it.
struct SearchTab {
    // Wires the parts in the order they need one another: the browser knows whether it is shared
    // before the controller is made with it, and the view has its controller before the controller
    // gets the view. awakeFromNib is left to the tests, which first write files, index them or set
    // preferences.
    explicit SearchTab(SearchController::Resources resources = SearchController::libraryResources(), bool shared = true)
    {
        browser.shared = shared;
        controller = foundation::make<SearchController>(&browser, std::move(resources));
        browser.controller = controller.get();
        shown.controller = controller.get();
        controller->setView(&shown);
        controller->searchSetup().setView(&sheet);
    }
    // The controller is reference counted, so another holder could keep it alive after this struct
    // is gone. Taking the view away keeps it from calling into a destroyed ShownSearch.
    ~SearchTab() { controller->setView(nullptr); }

    // Waits until the search thread has answered and the answer is shown.
    void settle() const
    {
        // The event loop runs on each try, so that an answer handed over from the search thread
        // can be shown. A timeout records a failure but leaves just this helper, as ASSERT does;
        // the test itself goes on to its next line.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            uitest::processEvents();
            return controller->searchIsIdle();
        }));
    }
    // Lets the index's held reading end, and looks at the index as the tab's timer does.
    void endReading(searchtest::HeldReading& held) const
    {
        // The order counts: the reading is let go, the engine catches up with the folders, the tab
        // looks at the index, and last the test waits for any search the tab has asked again.
        held.release();
        controller->searchEngine()->synchronizeWithFileChanges();
        controller->followIndexChanges();
        settle();
    }
    // Names come in row order and for the current page, with repeats kept, since a file listed
    // under two chosen keywords has two rows.
    std::vector<std::string> resultNames() const
    {
        std::vector<std::string> names;
        for (const auto& row : controller->flattenedResultsArray())
            names.push_back(row->fileNameLastPathComponent().toStdString());
        return names;
    }
    // Joins each keyword and its count with a space, so Drums with five files reads "Drums 5".
    std::vector<std::string> matchedKeywords() const
    {
        std::vector<std::string> keywords;
        for (const auto& match : controller->keywordArray())
            keywords.push_back(match->keyword() + " " + std::to_string(match->matchCount()));
        return keywords;
    }
    // A keyword without a localized name still gets an entry, so that an index into this list is
    // also a row number of the keywords table.
    std::vector<std::string> keywordRows() const
    {
        std::vector<std::string> rows;
        for (const auto& keyword : controller->localizedKeywordArray())
            rows.push_back(keyword->localizedKeyword().value_or("(none)"));
        return rows;
    }
    // The button whose keyword of the type shown has this name; -1 for none.
    int buttonNamed(const std::string& name) const
    {
        // Compares the unmodified title, because the title on show may have been shortened to the
        // button's width. If two buttons carry the name, the first is returned.
        const KeywordButtonMatrix& matrix = controller->keywordMatrix();
        for (int i = 0; i < matrix.numberOfCells(); ++i)
            if (matrix.cellAtIndex(i)->unmodifiedTitle() == name)
                return i;
        return -1;
    }
    // Leaves the matrix as a real click would before it calls the action: the cell toggled, then
    // made the selected one, then the modifier keys stored. Flags of 0 mean a plain click. Calling
    // keywordClicked earlier would let it see the state from before the click.
    void clickButton(int index, std::uint32_t flags = 0)
    {
        KeywordButtonMatrix& matrix = controller->keywordMatrix();
        CustomKeywordButtonCell* cell = matrix.cellAtIndex(index);
        cell->setOn(!cell->isOn());
        matrix.setSelectedCell(cell);
        matrix.setMouseDownFlags(flags);
        controller->keywordClicked(&matrix);
    }

    // The controller was given plain pointers to the browser, the view and the sheet. Members are
    // destroyed in reverse order, so declaring the controller last lets go of it while those three
    // still exist.
    searchtest::TestSearchBrowser browser;
    ShownSearch shown;
    SearchTabSheet sheet;
    Ref<SearchController> controller;
};

class SearchControllerTest : public ::testing::Test {
protected:
    // Points the user's data folder at a temporary directory before a controller exists, so the
    // index is made there. Preferences outlast a test, so those the controller depends on are
    // removed to keep one test's page size or custom buttons out of the next.
    SearchControllerTest()
    {
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        for (const char* key : { LoopFileBrowserCustomButtonsKey, LoopFileBrowserSelectedSearchTypeKey,
                 LoopSearchResultCountKey, LoopSearchKeepCloseToProjectKeyKey })
            LoopPreferences::removeObjectForKey(key);
        // False starts the tab in the column view. A test of the buttons sets it to true before
        // the tab wakes.
        LoopPreferences::setBool(false, LoopFileBrowserSelectedSearchTypeKey);
    }
    ~SearchControllerTest() override { ::unsetenv("XDG_DATA_HOME"); }

    // Sets just the names. Key, time signature, length and file type keep the defaults of
    // LoopTags, and tests that filter or sort by them change them on the returned value.
    static searchtest::LoopTags tags(const std::string& category, const std::string& instrument,
        const std::string& genre, std::vector<std::string> descriptors = {})
    {
        searchtest::LoopTags made;
        made.category = category;
        made.instrument = instrument;
        made.genre = genre;
        made.descriptors = std::move(descriptors);
        return made;
    }
    void write(const std::string& relative, const searchtest::LoopTags& loopTags)
    {
        searchtest::writeLoop(loops / relative, loopTags);
    }
    // Reads the folder into the index every tab's engine shares.
    void indexLoops(SearchController& controller)
    {
        // Tests read the lists straight after this call, so they count on the folder being in the
        // index when it returns. ASSERT leaves just this helper if there is no engine.
        const loop::CSearchEngineRef& engine = controller.searchEngine();
        ASSERT_TRUE(engine);
        engine->updateIndex(engine->addDirectory(loops.c_str()), false);
    }

    testsupport::TemporaryDirectory data;
    // Built from data, so it has to stay declared after it.
    fs::path loops = data / "Loops";
};

PropertyList dictionaryOf(std::initializer_list<std::pair<const char*, PropertyList>> entries)
{
    PropertyList dictionary = PropertyList::dictionary();
    for (const auto& [key, value] : entries)
        dictionary.set(key, value);
    return dictionary;
}

PropertyList arrayOf(std::initializer_list<const char*> names)
{
    std::vector<PropertyList> elements;
    for (const char* name : names)
        elements.emplace_back(name);
    return PropertyList::array(std::move(elements));
}

// Each resource is a function that holds its own copy of the value, so the arguments need not
// outlive the call. An empty optional stands for a resource that is not there.
SearchController::Resources resourcesWith(std::optional<PropertyList> dictionary, std::optional<PropertyList> buttons)
{
    SearchController::Resources resources;
    resources.keywordDictionary = [dictionary] { return dictionary; };
    resources.buttonDefaults = [buttons] { return buttons; };
    return resources;
}

TEST_F(SearchControllerTest, KeywordTypesListTheIndexsKeywordsByCategory)
{
    write("a.aif", tags("Drums", "Kick", "Funk", { "Acoustic" }));
    write("b.aif", tags("Bass", "Synth Bass", "Techno", { "Electric" }));
    // Dubstep is written as a genre, but the dictionary does not have it. It is therefore listed
    // among all keywords yet missing from the genres below.
    write("c.aif", tags("Drums", "Snare", "Dubstep"));
    SearchTab tab;
    indexLoops(*tab.controller);
    // Waking fills the keyword list, so the folder is indexed before it.
    tab.controller->awakeFromNib();

    // The vocabulary is the dictionary's, in the keys' order: each keyword's place is its number.
    const auto& vocabulary = tab.controller->vocabulary();
    ASSERT_FALSE(vocabulary.empty());
    EXPECT_TRUE(std::is_sorted(vocabulary.begin(), vocabulary.end()));
    const std::int32_t kick = tab.controller->indexOfKeywordNamed("Kick");
    ASSERT_GE(kick, 0);
    // The dictionary files Kick under Drums, so it is a sub-instrument and carries Drums as its
    // parent.
    EXPECT_EQ(vocabulary[std::size_t(kick)].mCategory, loop::SearchKeyInfo::kSubInstrument);
    EXPECT_EQ(std::string(vocabulary[std::size_t(kick)].mParent.name()), "Drums");
    EXPECT_EQ(tab.controller->indexOfKeywordNamed("Dubstep"), -1);

    const std::vector<std::string> all { "Acoustic", "Bass", "Drums", "Dubstep", "Electric", "Funk", "Kick", "Snare",
        "Synth Bass", "Techno" };
    EXPECT_EQ(tab.keywordRows(), all);
    // Types 1, 2 and 3 are instruments, genres and descriptors. Type 4 is Custom, which lists
    // keywords given to buttons and not those of the index, so it starts empty.
    const std::map<int, std::vector<std::string>> byType {
        { 0, all },
        { 1, { "Bass", "Drums", "Kick", "Snare", "Synth Bass" } },
        { 2, { "Funk", "Techno" } },
        { 3, { "Acoustic", "Electric" } },
        { 4, {} },
    };
    for (const auto& [type, expected] : byType) {
        // Writing the tag changes nothing on show by itself; the action has to follow, as it does
        // when a person picks a menu item.
        tab.shown.tags[View::kKeywordTypesPopUp] = type;
        tab.controller->keywordTypesChanged();
        EXPECT_EQ(tab.keywordRows(), expected) << "type " << type;
    }
    // Without custom keywords every button is disabled in the Custom type.
    for (const auto& cell : tab.controller->keywordMatrix().cells())
        EXPECT_FALSE(cell->isEnabled());

    // A tag the dictionary lacks is listed but names nothing to search for.
    tab.shown.tags[View::kKeywordTypesPopUp] = 0;
    tab.controller->keywordTypesChanged();
    const auto& rows = tab.controller->localizedKeywordArray();
    const auto dubstep = std::find_if(rows.begin(), rows.end(),
        [](const auto& keyword) { return keyword->localizedKeyword() == std::string("Dubstep"); });
    ASSERT_NE(dubstep, rows.end());
    // A number of -1 means the keyword has no place in the vocabulary. Choosing its row must not
    // start a search, so the list of matches stays empty.
    EXPECT_EQ((*dubstep)->searchKeyIndexNumber(), -1);
    tab.shown.choose(View::kKeywordsTable, { int(dubstep - rows.begin()) });
    tab.settle();
    EXPECT_TRUE(tab.controller->keywordArray().empty());
}

TEST_F(SearchControllerTest, TheDictionarysPartsBecomeTheVocabularyWhateverTheirShape)
{
    // The field what names the case in a failure message. A dictionary of nullopt is one that
    // could not be had at all, as opposed to one with no parts.
    struct Case {
        const char* what;
        std::optional<PropertyList> dictionary;
        std::vector<std::string> vocabulary;
        std::vector<std::string> instruments, genres, descriptors;
    };
    PropertyList instruments = PropertyList::dictionary();
    instruments.set("Drums", arrayOf({ "Kick", "Snare" }));
    // A string stands where a list is expected, so Voice counts as an instrument with nothing
    // beneath it and does not upset the rest.
    instruments.set("Voice", PropertyList("not a list"));
    // A descriptor is split at its slash into a pair. Solo/Band/Extra gives Solo and Band and
    // drops the third part, while Lonely, without a slash, is kept whole. A part with an unknown
    // name, such as Other, adds nothing. The lists come out sorted, whatever the order in the
    // dictionary.
    const std::vector<Case> cases {
        { "a full dictionary",
            dictionaryOf({ { "Instrument Types", instruments }, { "Genres", arrayOf({ "Rock", "Jazz" }) },
                { "Descriptors", arrayOf({ "Dry/Wet", "Solo/Band/Extra", "Lonely" }) },
                { "Other", arrayOf({ "X" }) } }),
            { "Band", "Drums", "Dry", "Jazz", "Kick", "Lonely", "Rock", "Snare", "Solo", "Voice", "Wet" },
            { "Drums", "Kick", "Snare", "Voice" }, { "Jazz", "Rock" }, { "Band", "Dry", "Lonely", "Solo", "Wet" } },
        { "empty and missing parts", dictionaryOf({ { "Descriptors", PropertyList::array() } }), {}, {}, {}, {} },
        { "the same name twice",
            dictionaryOf({ { "Genres", arrayOf({ "Rock", "Pop" }) }, { "Descriptors", arrayOf({ "Rock/Calm" }) } }),
            { "Calm", "Pop", "Rock", "Rock" }, {}, { "Pop", "Rock" }, { "Calm", "Rock" } },
        { "no dictionary", std::nullopt, {}, {}, {}, {} },
    };
    for (const Case& each : cases) {
        SearchTab tab(resourcesWith(each.dictionary, std::nullopt));
        std::vector<std::string> names;
        for (const auto& info : tab.controller->vocabulary())
            names.emplace_back(info.mKey.name());
        EXPECT_EQ(names, each.vocabulary) << each.what;
        EXPECT_EQ(tab.controller->instrumentArray(), each.instruments) << each.what;
        EXPECT_EQ(tab.controller->genreArray(), each.genres) << each.what;
        EXPECT_EQ(tab.controller->descriptorArray(), each.descriptors) << each.what;
    }
    // Either of two equal names numbers the first of them.
    SearchTab twice(resourcesWith(cases[2].dictionary, std::nullopt));
    // In order the names are Calm 0, Pop 1, Rock 2 and Rock 3, so the lookup must give 2 and not
    // 3.
    EXPECT_EQ(twice.controller->indexOfKeywordNamed("Rock"), 2);
}

TEST_F(SearchControllerTest, ButtonsTakeTheirDefaultsAndShowTheKeywordOfTheTypeChosen)
{
    write("a.aif", tags("Drums", "Kick", "Funk", { "Acoustic" }));
    // Names pair with buttons by position, so the empty string keeps its place: the second
    // instrument button is blank and Piano still lands on the third. Descriptors is left out,
    // which leaves every button of that type blank.
    PropertyList buttons = PropertyList::dictionary();
    buttons.set("All", arrayOf({ "Drums", "Funk", "Piano" }));
    buttons.set("Instruments", arrayOf({ "Kick", "", "Piano" }));
    buttons.set("Genres", arrayOf({ "Funk" }));
    // Stored before the tab is made. This list also goes by position: Kick stands third and
    // belongs to the third button, even though neither entry before it yields a name.
    LoopPreferences::setObject(PropertyList::array({ PropertyList(""), PropertyList(7), PropertyList("Kick") }),
        LoopFileBrowserCustomButtonsKey);
    // The library's own dictionary is kept, so that the names above are known keywords; just the
    // button defaults are replaced.
    SearchTab tab(resourcesWith(SearchController::libraryResources().keywordDictionary(), buttons));
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();

    const KeywordButtonMatrix& matrix = tab.controller->keywordMatrix();
    // Each button holds five keywords, one for each type in the pop-up, and shows the one of the
    // type chosen. A type without a name for the button still has its place.
    for (const auto& cell : matrix.cells())
        EXPECT_EQ(cell->keywordCount(), 5u);
    struct Shown {
        int type;
        std::vector<std::string> titles;
        std::vector<bool> enabled;
    };
    // Piano is a keyword of the dictionary no file carries; the third custom keyword came from the
    // preferences, the second was no name there.
    const std::vector<Shown> expected {
        { 0, { "Drums", "Funk", "Piano" }, { true, true, false } },
        { 1, { "Kick", "", "Piano" }, { true, false, false } },
        { 2, { "Funk", "", "" }, { true, false, false } },
        { 3, { "", "", "" }, { false, false, false } },
        { 4, { "", "", "Kick" }, { false, false, true } },
    };
    for (const Shown& each : expected) {
        tab.shown.tags[View::kKeywordTypesPopUp] = each.type;
        tab.controller->keywordTypesChanged();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(matrix.cellAtIndex(i)->title(), each.titles[std::size_t(i)]) << each.type << "/" << i;
            EXPECT_EQ(matrix.cellAtIndex(i)->isEnabled(), each.enabled[std::size_t(i)]) << each.type << "/" << i;
            // The tooltip follows the type as the title does, so it changes with each pass.
            EXPECT_EQ(matrix.toolTipForCell(matrix.cellAtIndex(i)), each.titles[std::size_t(i)]);
        }
        // Button 20 lies beyond the names given above, so it is blank and disabled whichever type
        // is shown.
        EXPECT_EQ(matrix.cellAtIndex(20)->title(), "");
        EXPECT_FALSE(matrix.cellAtIndex(20)->isEnabled());
    }
    // The type's keyword stays whole while the title is shortened to the button.
    tab.shown.tags[View::kKeywordTypesPopUp] = 0;
    tab.controller->keywordTypesChanged();
    tab.controller->keywordMatrix().setCellWidth(35.0f);
    CustomKeywordButtonCell& first = *matrix.cellAtIndex(0);
    // Shortening is a separate step done for drawing. At ten points a character, a width of 35 has
    // room for three: D, the ellipsis and s.
    first.fitTitleForDrawing();
    EXPECT_EQ(first.title(), "D\u2026s");
    EXPECT_EQ(first.unmodifiedTitle(), std::string("Drums"));
    // Tag 4 is the Custom type. The first stored custom name was empty, so this keyword has no
    // number, although the same button shows Drums for type 0.
    EXPECT_EQ(first.keywordForTag(4)->searchKeyIndexNumber(), -1);
}

TEST_F(SearchControllerTest, ACustomKeywordChosenInOneBrowserReachesTheSameButtonOfEveryOther)
{
    write("a.aif", tags("Drums", "Kick", "Funk"));
    // Held by pointer so that the test can destroy this browser while the other one is still open.
    auto shared = std::make_unique<SearchTab>();
    SearchTab document(SearchController::libraryResources(), false);
    document.browser.sharedController = shared->controller.get();
    indexLoops(*shared->controller);
    for (SearchTab* tab : { shared.get(), &document }) {
        tab->shown.tags[View::kKeywordTypesPopUp] = 4;
        tab->controller->awakeFromNib();
        tab->controller->keywordTypesChanged();
    }

    // Counts the announcements, to show that a choice which changes nothing bothers no browser,
    // and that a real one is announced once however many browsers listen.
    int posted = 0;
    foundation::ObserverToken watch = foundation::NotificationCenter::defaultCenter().addObserver(
        CustomSearchButtonsChangedNotification, {}, [&](const foundation::Notification&) { ++posted; });
    // The menu of the fourth button of the shared browser: "Kick" among the instruments.
    CustomKeywordButtonCell& fourth = *shared->controller->keywordMatrix().cellAtIndex(3);
    // Asking a button for its menu also records it as the current button. That is how
    // customButtonClicked, which gets just a tag, knows which button the choice is for.
    ASSERT_EQ(fourth.menuForEvent(), &shared->controller->customButtonsMenu());
    EXPECT_EQ(gCurrentCustomButtonCell, &fourth);
    const auto& instruments = shared->controller->instrumentArray();
    // Instrument tags begin at 1: a keyword at place n of the list has tag n + 1. Tag 0 names no
    // keyword, and the first call below shows that it changes nothing.
    const std::int32_t kickTag
        = std::int32_t(std::find(instruments.begin(), instruments.end(), "Kick") - instruments.begin()) + 1;
    shared->controller->customButtonClicked(0);
    EXPECT_EQ(posted, 0);
    shared->controller->customButtonClicked(kickTag);
    EXPECT_EQ(posted, 1);

    for (SearchTab* tab : { shared.get(), &document }) {
        const KeywordButtonMatrix& matrix = tab->controller->keywordMatrix();
        for (int i = 0; i < matrix.numberOfCells(); ++i) {
            const auto custom = matrix.cellAtIndex(i)->keywordForTag(4);
            EXPECT_EQ(custom->localizedKeyword().value_or(""), i == 3 ? "Kick" : "") << i;
        }
        // No type change has refreshed the button since the choice, so it is fitted as for drawing
        // before its title is read.
        matrix.cellAtIndex(3)->fitTitleForDrawing();
        EXPECT_EQ(matrix.cellAtIndex(3)->title(), "Kick");
        EXPECT_TRUE(matrix.cellAtIndex(3)->isEnabled());
        // The Custom type lists the buttons' keywords.
        EXPECT_EQ(tab->keywordRows(), std::vector<std::string> {}) << "until the type is applied again";
        tab->controller->keywordTypesChanged();
        EXPECT_EQ(tab->keywordRows(), std::vector<std::string> { "Kick" });
    }
    // The custom keywords outlive the browsers, by their names.
    shared.reset();
    const std::optional<PropertyList> stored = LoopPreferences::objectForKey(LoopFileBrowserCustomButtonsKey);
    ASSERT_TRUE(stored);
    // The stored list has an entry for every button of the grid, blank ones too, because a name is
    // tied to its button by nothing but its place in the list.
    EXPECT_EQ(stored->elements().size(), std::size_t(SearchController::kButtonRows * SearchController::kButtonColumns));
    EXPECT_EQ(stored->elements()[3].stringValue(), "Kick");
    EXPECT_EQ(stored->elements()[0].stringValue(), "");
    // A choice after its button's browser went finds no button.
    EXPECT_EQ(gCurrentCustomButtonCell, nullptr);
    // The tag is a good one, but the current button went away with its browser. The count staying
    // at 1 shows that the choice was dropped without an announcement.
    document.controller->customButtonClicked(kickTag);
    EXPECT_EQ(posted, 1);
}

TEST_F(SearchControllerTest, SwitchingTheViewClearsTheSearchAndFollowsIntoTheSharedBrowser)
{
    write("a.aif", tags("Drums", "Kick", "Funk"));
    SearchTab shared;
    SearchTab document(SearchController::libraryResources(), false);
    document.browser.sharedController = shared.controller.get();
    indexLoops(*shared.controller);
    shared.controller->awakeFromNib();
    document.controller->awakeFromNib();
    // The fixture's preference starts both tabs in the column view, and waking gives that view its
    // tab order.
    EXPECT_TRUE(shared.shown.columnKeyLoop);

    document.shown.name = "a";
    document.controller->nameFilterChanged();
    document.settle();
    // Matches have to be on show first, or the empty list after the switch would prove nothing.
    ASSERT_FALSE(document.controller->keywordArray().empty());
    document.controller->buttonsSelected();
    EXPECT_TRUE(document.controller->keywordArray().empty());
    EXPECT_EQ(document.shown.range, "no matches");
    EXPECT_EQ(document.shown.keywordView, View::kButtonView);
    EXPECT_FALSE(document.shown.columnKeyLoop);
    // The shared browser follows a document browser's switch...
    EXPECT_EQ(shared.shown.keywordView, View::kButtonView);
    EXPECT_TRUE(shared.controller->buttonsBeingDisplayed());
    // ...but not the other way round.
    shared.controller->columnsSelected();
    EXPECT_EQ(shared.shown.keywordView, View::kColumnView);
    EXPECT_EQ(document.shown.keywordView, View::kButtonView);
}

TEST_F(SearchControllerTest, AButtonClickSearchesWithItAloneUnlessCtrlIsHeld)
{
    // Five files in all: every one is Drums, four are Kick, four are Funk, and Rock and Snare have
    // one each. The counts further down follow from this.
    for (int i = 0; i < 3; ++i)
        write("kick" + std::to_string(i) + ".aif", tags("Drums", "Kick", "Funk"));
    write("snare.aif", tags("Drums", "Snare", "Funk"));
    write("funky kick.aif", tags("Drums", "Kick", "Rock"));
    // Set before the tab wakes, so that it starts with the buttons and not the columns.
    LoopPreferences::setBool(true, LoopFileBrowserSelectedSearchTypeKey);
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.shown.tags[View::kKeywordTypesPopUp] = 0;
    tab.controller->awakeFromNib();
    ASSERT_TRUE(tab.controller->buttonsBeingDisplayed());
    const int drums = tab.buttonNamed("Drums"), funk = tab.buttonNamed("Funk"), rock = tab.buttonNamed("Rock");
    ASSERT_GE(drums, 0);
    ASSERT_GE(funk, 0);

    // A button search replaces a search by name, so the typed text must be cleared. Kept as a
    // filter, this name would match none of the files.
    tab.shown.name = "leftover";
    tab.clickButton(drums);
    tab.settle();
    EXPECT_EQ(tab.shown.name, "");
    EXPECT_EQ(tab.controller->searchResultCount(), 5);
    // Each match is filed under every keyword it carries; the most matched heads the list.
    EXPECT_EQ(tab.matchedKeywords(), (std::vector<std::string> { "Drums 5", "Funk 4", "Kick 4", "Rock 1", "Snare 1" }));
    EXPECT_EQ(tab.resultNames().size(), 5u);

    // A plain click on another button turns the first off.
    tab.clickButton(funk);
    tab.settle();
    EXPECT_FALSE(tab.controller->keywordMatrix().cellAtIndex(drums)->isOn());
    EXPECT_EQ(tab.controller->searchResultCount(), 4);
    // With Ctrl held both count: every keyword must match.
    tab.clickButton(drums, ui::Event::kCommandKeyMask);
    tab.settle();
    EXPECT_TRUE(tab.controller->keywordMatrix().cellAtIndex(funk)->isOn());
    // Funk and Drums together still find four, the three numbered kicks and the snare. The fifth
    // file has Drums but not Funk.
    EXPECT_EQ(tab.controller->searchResultCount(), 4);
    // No file is both Funk and Rock, so adding Rock to the two buttons leaves nothing. The step is
    // skipped if no button carries Rock.
    if (rock >= 0) {
        tab.clickButton(rock, ui::Event::kCommandKeyMask);
        tab.settle();
        EXPECT_EQ(tab.controller->searchResultCount(), 0);
        EXPECT_EQ(tab.shown.range, "no matches");
    }

    // A plain click on a button that is on turns every button off: nothing to search for.
    tab.clickButton(funk);
    // The click before found Funk on and cleared all the buttons. This one finds it off and turns
    // it on alone, which gives its four files again.
    tab.clickButton(funk);
    tab.settle();
    ASSERT_EQ(tab.controller->searchResultCount(), 4);
    // Turning the only button that is on off, with no name: no search, the old results stay...
    tab.clickButton(funk);
    tab.settle();
    EXPECT_EQ(tab.resultNames().size(), 4u);
    EXPECT_EQ(tab.controller->searchResultCount(), 4);
    // ...and a page built after it finds none.
    tab.controller->mouseDownInHeaderOfTableColumn("tempo");
    tab.settle();
    // A header click is queued, and the search can look idle before the click is handled, so the
    // test waits for the sort column itself to change.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        uitest::processEvents();
        return tab.controller->sortingColumnIdentifier() == "tempo";
    }));
    EXPECT_TRUE(tab.resultNames().empty());
}

TEST_F(SearchControllerTest, MatchedKeywordsChooseWhichResultsAreShown)
{
    write("a1.aif", tags("Drums", "Kick", "Funk"));
    write("a2.aif", tags("Drums", "Kick", "Rock"));
    write("b1.aif", tags("Bass", "Synth Bass", "Funk"));
    write("b2.aif", tags("Bass", "Synth Bass", "Rock"));
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();

    // Finds a1.aif and b1.aif. In the list below "1 2" is the name 1 with its two files, and Funk
    // is the other entry that both files share.
    tab.shown.name = "1";
    tab.controller->nameFilterChanged();
    tab.settle();
    // Two keywords share the highest count: the first in key order heads the list; a name search
    // files every match under the name too.
    EXPECT_EQ(tab.matchedKeywords(),
        (std::vector<std::string> { "1 2", "Bass 1", "Drums 1", "Funk 2", "Kick 1", "Synth Bass 1" }));
    // A new answer selects the first row by itself, and this selection is what puts the results on
    // show.
    EXPECT_EQ(tab.shown.selectedRows(View::kMatchesTable), std::vector<int> { 0 });
    EXPECT_EQ(tab.resultNames(), (std::vector<std::string> { "a1.aif", "b1.aif" }));

    // Rows 0 and 2: row 0 alone. Rows 2 and 3: both, a file under both listed twice.
    tab.shown.choose(View::kMatchesTable, { 0, 2 });
    EXPECT_EQ(tab.resultNames(), (std::vector<std::string> { "a1.aif", "b1.aif" }));
    // Row 3 is Funk, with a1.aif and b1.aif, and row 4 is Kick, with a1.aif alone. That makes
    // three rows from two files.
    tab.shown.choose(View::kMatchesTable, { 3, 4 });
    EXPECT_EQ(tab.resultNames(), (std::vector<std::string> { "a1.aif", "a1.aif", "b1.aif" }));

    // A name that starts with a space is no name: with no keyword, no search at all.
    tab.shown.name = " 1";
    tab.controller->nameFilterChanged();
    tab.settle();
    // Both numbers are what the step before left behind: three rows for the two chosen keywords,
    // and two files found by the last real search.
    EXPECT_EQ(tab.resultNames().size(), 3u);
    EXPECT_EQ(tab.controller->searchResultCount(), 2);
}

TEST_F(SearchControllerTest, FiltersReachTheIndexAsTheirMenusSay)
{
    // A tag that is in the menu passes through unchanged, and 9, which is past it, becomes 0.
    EXPECT_EQ(SearchController::mapKeyTypeMenu(3), 3);
    EXPECT_EQ(SearchController::mapKeyTypeMenu(9), 0);
    // Tags 3 to 7 are the upper number of the signature: 3, 4 and 5 go with quarters, 6 and 7 with
    // eighths. Tags 2 and 99 fall back to 4/4.
    for (const auto& [tag, top, bottom] : std::vector<std::tuple<int, int, int>> {
             { 3, 3, 4 }, { 4, 4, 4 }, { 5, 5, 4 }, { 6, 6, 8 }, { 7, 7, 8 }, { 2, 4, 4 }, { 99, 4, 4 } }) {
        const tagging::TimeSignature signature = SearchController::mapSignatureMenu(tag);
        EXPECT_EQ(signature.top, top) << tag;
        EXPECT_EQ(signature.bottom, bottom) << tag;
    }

    // The key is written as a note number: 48 is C, 50 is D and 54 is F sharp, as the file names
    // below say.
    auto loop = [&](std::int16_t key, std::int16_t top, std::int16_t bottom) {
        searchtest::LoopTags made = tags("Drums", "Kick", "Funk");
        made.key = key;
        made.top = top;
        made.bottom = bottom;
        return made;
    };
    write("c major.aif", loop(48, 4, 4));
    write("d major.aif", loop(50, 4, 4));
    write("f sharp.aif", loop(54, 4, 4));
    write("waltz.aif", loop(48, 3, 4));
    write("shuffle.aif", loop(48, 6, 8));
    searchtest::LoopTags hit = tags("Drums", "Kick", "Funk");
    hit.fileType = tagging::kFileTypeOneShot;
    write("hit.aif", hit);
    SearchTab tab;
    searchtest::TestSearchDocument document;
    tab.browser.document = &document;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();

    // Sets every filter anew on each call, so no search depends on the one before. The names are
    // sorted, so the comparison is about which files pass and not about their order on the page.
    auto search = [&](int signatureTag, bool constrain, std::int32_t songKey) {
        tab.shown.tags[View::kSignaturePopUp] = signatureTag;
        tab.shown.constrainKey = constrain;
        document.song->setKey(songKey);
        // Each name here contains an a through its .aif ending, so the name lets all the files
        // through and the other filters decide.
        tab.shown.name = "a";
        tab.controller->keyFilterClicked();
        tab.settle();
        std::vector<std::string> names = tab.resultNames();
        std::sort(names.begin(), names.end());
        return names;
    };
    // One-shots pass every time signature; loops must have the one chosen.
    EXPECT_EQ(
        search(4, false, 12), (std::vector<std::string> { "c major.aif", "d major.aif", "f sharp.aif", "hit.aif" }));
    EXPECT_EQ(search(3, false, 12), (std::vector<std::string> { "hit.aif", "waltz.aif" }));
    EXPECT_EQ(search(6, false, 12), (std::vector<std::string> { "hit.aif", "shuffle.aif" }));
    // Song key 3 is C: files within two semitones of it stay. Key 12 is no key: all stay.
    EXPECT_EQ(search(4, true, 3), (std::vector<std::string> { "c major.aif", "d major.aif", "hit.aif" }));
    EXPECT_EQ(search(4, true, 12), search(4, false, 12));
    // Without a document the song key counts as 0, A: no file lies within two semitones of it.
    tab.browser.document = nullptr;
    // The helper still sets a key on the song, but the browser no longer hands out the document.
    // The one-shot is missing too: it is free of the time signature filter but not of the key
    // filter.
    EXPECT_EQ(search(4, true, 0), std::vector<std::string> {});
    EXPECT_EQ(tab.shown.range, "no matches");
}

TEST_F(SearchControllerTest, PagesOfTwentyFiveShowTheirRangeAndTheirButtons)
{
    for (int i = 0; i < 60; ++i) {
        char name[32];
        // Two digits make the order by name the same as the order by number, so page two has to
        // begin with loop 25.
        std::snprintf(name, sizeof name, "loop %02d.aif", i);
        write(name, tags("Drums", "Kick", "Funk"));
    }
    LoopPreferences::setInt(25, LoopSearchResultCountKey);
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    tab.shown.choose(View::kKeywordsTable, { 1 }); // "Funk"
    tab.settle();
    ASSERT_EQ(tab.controller->searchResultCount(), 60);

    struct Page {
        std::string range;
        bool previous, next;
        std::string first;
    };
    // Sixty files at 25 a page make pages of 25, 25 and 10. The first page has nothing before it
    // and the last nothing after it, so one of the two buttons is off on each.
    const std::vector<Page> pages {
        { "Matches\n1 - 25", false, true, "loop 00.aif" },
        { "Matches\n26 - 50", true, true, "loop 25.aif" },
        { "Matches\n51 - 60", true, false, "loop 50.aif" },
    };
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The first page is on show already, so the step forward is taken just before the second
        // and third.
        if (i > 0)
            tab.controller->nextSearchResults();
        EXPECT_EQ(tab.shown.range, pages[i].range);
        EXPECT_EQ(tab.shown.isControlEnabled(View::kPreviousResultsButton), pages[i].previous) << i;
        EXPECT_EQ(tab.shown.isControlEnabled(View::kNextResultsButton), pages[i].next) << i;
        EXPECT_EQ(tab.resultNames().front(), pages[i].first);
    }
    EXPECT_EQ(tab.resultNames().size(), 10u);
    tab.controller->previousSearchResults();
    EXPECT_EQ(tab.shown.range, "Matches\n26 - 50");

    // A preference of no page at all still shows one row a page; a new page size counts from page one.
    LoopPreferences::setInt(0, LoopSearchResultCountKey);
    // Changing a filter starts a new search, which is when the new page size is taken up. The
    // range is then one row wide, even though the preference says 0.
    tab.controller->keyTypeChanged();
    tab.settle();
    EXPECT_EQ(tab.shown.range, "Matches\n1 - 1");
}

TEST_F(SearchControllerTest, HeaderClicksSortFromPageOneAndASecondClickReverses)
{
    auto loop = [&](const std::string& name, double seconds) {
        searchtest::LoopTags made = tags("Drums", "Kick", "Funk");
        // The files differ in length but not in beats, so the length sets the tempo: eight beats
        // in 4 seconds are 120 a minute, in 2 seconds 240 and in 8 seconds 60.
        made.seconds = seconds;
        write(name, made);
    };
    loop("bass.aif", 4.0); // 120 beats a minute
    loop("Beat.aif", 2.0); // 240
    loop("cello.aif", 8.0); // 60
    // Three files at two a page make a second page, so a sort that failed to return to page one
    // would be noticed.
    LoopPreferences::setInt(2, LoopSearchResultCountKey);
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    EXPECT_EQ(tab.shown.sortColumn, "name");
    tab.shown.name = "a";
    tab.controller->nameFilterChanged();
    tab.settle();
    // Case does not count in this order. By plain character codes the capital B would put Beat.aif
    // in front of bass.aif.
    EXPECT_EQ(tab.resultNames(), (std::vector<std::string> { "bass.aif", "Beat.aif" }));
    // Leaves page one on purpose, so that the sort's return to it can be seen by the wait in
    // click.
    tab.controller->nextSearchResults();

    auto click = [&](const std::string& column) {
        tab.controller->mouseDownInHeaderOfTableColumn(column);
        // The click is queued until the window is idle.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            uitest::processEvents();
            // The column alone would not do for the first click, as name is the sort column from
            // the start. The range going back to page one is what shows that the click has been
            // handled.
            return tab.shown.sortColumn == column && tab.shown.range.find("1 - 2") != std::string::npos;
        }));
    };
    click("name");
    EXPECT_FALSE(tab.controller->ascending());
    EXPECT_EQ(tab.resultNames(), (std::vector<std::string> { "cello.aif", "Beat.aif" }));
    // Another column keeps the direction.
    tab.controller->nextSearchResults();
    click("tempo");
    EXPECT_FALSE(tab.controller->ascending());
    // Still descending: 240, then 120. The slowest file, at 60, is left for page two.
    EXPECT_EQ(tab.resultNames(), (std::vector<std::string> { "Beat.aif", "bass.aif" }));
    // A press that becomes a move of the column sorts nothing.
    tab.controller->mouseDownInHeaderOfTableColumn("name");
    // Reported before the event loop gets to run the queued sort, so that the sort is dropped when
    // its turn comes.
    tab.controller->tableViewColumnDidMove();
    uitest::processEvents();
    EXPECT_EQ(tab.controller->sortingColumnIdentifier(), "tempo");
}

TEST_F(SearchControllerTest, AChosenResultIsPreviewedAndItsFavouriteButtonFollows)
{
    write("kick.aif", tags("Drums", "Kick", "Funk"));
    searchtest::LoopTags hit = tags("Drums", "Kick", "Funk");
    hit.fileType = tagging::kFileTypeOneShot;
    write("hit.aif", hit);
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    EXPECT_EQ(tab.shown.favoriteTitle, "Add Favorite");
    EXPECT_FALSE(tab.shown.isControlEnabled(View::kFavoriteButton));
    tab.shown.name = "i";
    tab.controller->nameFilterChanged();
    tab.settle();
    ASSERT_EQ(tab.resultNames(), (std::vector<std::string> { "hit.aif", "kick.aif" }));
    // A one-shot has no tempo and no beats to show.
    EXPECT_EQ(tab.controller->objectValue(View::kResultsTable, "tempo", 0).toString(), "-");
    EXPECT_EQ(tab.controller->objectValue(View::kResultsTable, "beats", 0).toString(), "-");
    EXPECT_EQ(tab.controller->objectValue(View::kResultsTable, "tempo", 1).toInt(), 120);
    EXPECT_EQ(tab.controller->objectValue(View::kResultsTable, "key", 1).toString(), "C");
    // Every keyword both files carry ties with the name; the first in key order heads the list.
    EXPECT_EQ(tab.controller->objectValue(View::kMatchesTable, "matches", 0).toString().toStdString(), "Drums (2)");

    const std::string kick = (loops / "kick.aif").string();
    // The log is emptied so that the comparison below sees the events of this choice and no
    // earlier ones.
    tab.browser.events.clear();
    tab.shown.choose(View::kResultsTable, { 1 });
    EXPECT_EQ(tab.browser.events, std::vector<std::string> { "preview " + kick + " playing" });
    EXPECT_EQ(tab.shown.favoriteTitle, "Add Favorite");
    EXPECT_TRUE(tab.shown.isControlEnabled(View::kFavoriteButton));
    // One button both adds and removes. Its title follows the browser's list of favourites, so the
    // same click undoes itself the second time.
    tab.controller->favoriteButtonClicked();
    EXPECT_EQ(tab.browser.favorites, std::vector<std::string> { kick });
    EXPECT_EQ(tab.shown.favoriteTitle, "Remove Favorite");
    tab.controller->favoriteButtonClicked();
    EXPECT_TRUE(tab.browser.favorites.empty());

    // Nothing chosen: the preview stops and the pane shows no file.
    tab.browser.events.clear();
    tab.shown.deselectAllRows(View::kResultsTable);
    // The order is checked as well: the sound stops first, then the preview is cleared, and last
    // the pane is told that there is no file.
    EXPECT_EQ(tab.browser.events, (std::vector<std::string> { "stop", "no preview", "no file -" }));
    EXPECT_FALSE(tab.shown.isControlEnabled(View::kFavoriteButton));
    // Another tab shown: choosing previews nothing.
    tab.browser.searchTab = false;
    tab.browser.events.clear();
    tab.shown.choose(View::kResultsTable, { 0 });
    EXPECT_TRUE(tab.browser.events.empty());
}

TEST_F(SearchControllerTest, AMissingFileShowsFromWhatWasFoundWithItsPageUntilTheProgramIsActiveAgain)
{
    write("gone.aif", tags("Drums", "Kick", "Funk"));
    write("kept.aif", tags("Drums", "Kick", "Funk"));
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    tab.shown.name = "e";
    tab.controller->nameFilterChanged();
    tab.settle();
    ASSERT_EQ(tab.resultNames(), (std::vector<std::string> { "gone.aif", "kept.aif" }));
    EXPECT_TRUE(tab.controller->resultFileExists(0));

    fs::remove(loops / "gone.aif");
    EXPECT_TRUE(tab.controller->resultFileExists(0)) << "drawing asks no file system";
    // Coming back to the program is when the remembered answers are looked up again, since files
    // may have gone while the user worked elsewhere. Until then a removed file still counts as
    // present.
    foundation::NotificationCenter::defaultCenter().post(foundation::ApplicationDidBecomeActiveNotification);
    EXPECT_FALSE(tab.controller->resultFileExists(0));
    EXPECT_TRUE(tab.controller->resultFileExists(1));

    // Every item of a missing file's menu is off; the menu remembers its row.
    const auto items = tab.controller->menuForTableColumn(View::kResultsTable, "name", 0);
    ASSERT_TRUE(items);
    for (const auto& item : *items)
        EXPECT_FALSE(item.enabled) << item.action;
    EXPECT_EQ(tab.controller->contextualMenuRow(), 0);
    // The other tables have no menu at all: the answer is an empty optional and not a list without
    // items.
    EXPECT_FALSE(tab.controller->menuForTableColumn(View::kKeywordsTable, "keywords", 0));
    EXPECT_FALSE(tab.controller->menuForTableColumn(View::kMatchesTable, "matches", 0));
}

TEST_F(SearchControllerTest, TheContextMenuActsOnItsOwnRowWhateverIsSelected)
{
    write("one.aif", tags("Drums", "Kick", "Funk"));
    write("two.aif", tags("Drums", "Kick", "Funk"));
    SearchTab tab;
    searchtest::TestSearchDocument document;
    tab.browser.document = &document;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    tab.shown.name = "o";
    tab.controller->nameFilterChanged();
    tab.settle();
    ASSERT_EQ(tab.resultNames(), (std::vector<std::string> { "one.aif", "two.aif" }));
    // Row 0 is selected while the menu is opened on row 1, so an action that used the selection
    // would hit one.aif and be noticed.
    tab.shown.choose(View::kResultsTable, { 0 });

    // Opening the menu also sets the row that contextMenuItemChosen acts on, so a call matters
    // even where its result is not used. Items are kept by action name; asking the map for an
    // action the menu lacks gives an empty title and false.
    auto menu = [&](int row) {
        std::map<std::string, std::pair<std::string, bool>> items;
        const auto shown = tab.controller->menuForTableColumn(View::kResultsTable, "name", row);
        for (const auto& item : shown.value_or(std::vector<SearchController::ContextMenuItem> {}))
            items[item.action] = { item.title, item.enabled };
        return items;
    };
    auto items = menu(1);
    // The title names the file under the pointer without its ending. The item is off because the
    // document has no selected sections yet.
    EXPECT_EQ(
        items["replaceSelectedLoops:"], (std::pair<std::string, bool> { "Replace Selected Loops with two", false }));
    EXPECT_TRUE(items["addFavorite:"].second);
    EXPECT_FALSE(items["removeFavorite:"].second);
    EXPECT_TRUE(items["openInEditor:"].second);
    EXPECT_TRUE(items["revealInFileViewer:"].second);

    tab.controller->contextMenuItemChosen("addFavorite:");
    EXPECT_EQ(tab.browser.favorites, std::vector<std::string> { (loops / "two.aif").string() });
    // The menu is asked for again after each change, since the items already returned keep the
    // state they were made with.
    EXPECT_TRUE(menu(1)["removeFavorite:"].second);
    EXPECT_FALSE(menu(1)["addFavorite:"].second);

    // Replacing needs selected sections in the current document; the loaded file replaces them.
    document.sectionsSelected = true;
    EXPECT_TRUE(menu(1)["replaceSelectedLoops:"].second);
    tab.controller->contextMenuItemChosen("replaceSelectedLoops:");
    ASSERT_EQ(document.replacedWith.size(), 1u);
    EXPECT_EQ(document.replacedWith.front()->fileURL(), zeltrix::CURL((loops / "two.aif").string()).getURLString());
    EXPECT_EQ(tab.browser.events.back(), "stop");
    EXPECT_TRUE(tab.shown.failures.empty());

    // A file that cannot be read replaces nothing, and the user is told which file and why.
    {
        // Replaces the loop with plain text. The stream is a temporary, closed at the end of the
        // statement, so the text is on disk before the next step reads the file.
        std::ofstream(loops / "one.aif", std::ios::trunc) << "not a loop";
    }
    // Drops the sources loaded earlier, so the file has to be read again and its new contents are
    // met.
    MediaManager::sharedMediaManager()->removeAllSources();
    // Called for its effect alone: it makes row 0, the spoilt file, the one that the next action
    // works on.
    menu(0);
    // Collects the alerts in a list the test can read, so no dialog waits for a person to answer
    // it.
    ui::ScriptedDialogService dialogs;
    // The count is kept for the whole program and may already be above zero, so the test compares
    // with its value from before.
    const int failures = ui::ActionBoundary::failureCount();
    // The error from the load has to leave the controller and reach this boundary, which counts it
    // and shows the alert. A controller that swallowed it would leave both checks below failing.
    ui::ActionBoundary::perform(
        "Replace", nullptr, [&] { tab.controller->contextMenuItemChosen("replaceSelectedLoops:"); });
    EXPECT_EQ(ui::ActionBoundary::failureCount(), failures + 1);
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_NE((dialogs.alerts().front().title + dialogs.alerts().front().message).find("one.aif"), std::string::npos);
    EXPECT_EQ(document.replacedWith.size(), 1u);
}

TEST_F(SearchControllerTest, DraggedResultsCarryTheirResolvedPaths)
{
    write("one.aif", tags("Drums", "Kick", "Funk"));
    write("two.aif", tags("Drums", "Kick", "Funk"));
    write("three.aif", tags("Drums", "Kick", "Funk"));
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    tab.shown.name = ".aif";
    tab.controller->nameFilterChanged();
    tab.settle();
    ASSERT_EQ(tab.resultNames(), (std::vector<std::string> { "one.aif", "three.aif", "two.aif" }));
    // Dragged paths have their symbolic links resolved, so the expected ones are resolved too; a
    // temporary folder may itself lie behind a link.
    const std::string one = fs::canonical(loops / "one.aif").string(), two = fs::canonical(loops / "two.aif").string();

    SearchController::DraggedFiles files;
    EXPECT_TRUE(tab.controller->writeRows(View::kResultsTable, { 0 }, files));
    EXPECT_EQ(files.type, FilePathPboardType);
    EXPECT_EQ(files.paths, std::vector<std::string> { one });
    // One row at a time without multiple selection; nothing from the other tables.
    EXPECT_FALSE(tab.controller->writeRows(View::kResultsTable, { 0, 2 }, files));
    EXPECT_FALSE(tab.controller->writeRows(View::kMatchesTable, { 0 }, files));

    tab.browser.multipleSelection = true;
    // This file is row 1 of the page. With several rows dragged, a missing file is left out and
    // the others still go along, in row order.
    fs::remove(loops / "three.aif");
    EXPECT_TRUE(tab.controller->writeRows(View::kResultsTable, { 0, 1, 2 }, files));
    EXPECT_EQ(files.type, FilePathsPboardType);
    EXPECT_EQ(files.paths, (std::vector<std::string> { one, two }));
    // Even with multiple selection allowed, no rows make no drag.
    EXPECT_FALSE(tab.controller->writeRows(View::kResultsTable, {}, files));
    tab.browser.multipleSelection = false;
    // Row 1 is the file just removed. On its own it leaves nothing to carry, so the drag is
    // refused and not started empty.
    EXPECT_FALSE(tab.controller->writeRows(View::kResultsTable, { 1 }, files));
}

TEST_F(SearchControllerTest, ANewSongKeySearchesAgainAndBringsTheChosenFileBack)
{
    auto loop = [&](const std::string& name, std::int16_t key) {
        searchtest::LoopTags made = tags("Drums", "Kick", "Funk");
        made.key = key;
        write(name, made);
    };
    loop("a in C.aif", 48);
    loop("b in D.aif", 50);
    loop("c in F#.aif", 54);
    SearchTab tab;
    searchtest::TestSearchDocument document;
    document.song->setKey(3);
    tab.browser.document = &document;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    tab.shown.constrainKey = true;
    tab.shown.name = "in";
    tab.controller->nameFilterChanged();
    tab.settle();
    ASSERT_EQ(tab.resultNames(), (std::vector<std::string> { "a in C.aif", "b in D.aif" }));
    tab.shown.choose(View::kResultsTable, { 1 });
    // Choosing the row started a preview. It is stopped and the log emptied, so that what follows
    // comes from the change of key.
    tab.browser.stopPreview();
    tab.browser.events.clear();

    // Song key 4 is C#: both stay, and D comes back chosen, shown but not played.
    document.song->setKey(4);
    foundation::NotificationCenter::defaultCenter().post(LoopDidChangeKeyNotification);
    tab.settle();
    EXPECT_EQ(tab.shown.selectedRows(View::kResultsTable), std::vector<int> { 1 });
    EXPECT_EQ(tab.browser.events.back(), "preview " + (loops / "b in D.aif").string() + " shown");
    // The file came back without sound, but the browser's wish to preview has to be left on, or
    // the user's next choice would stay silent as well.
    EXPECT_TRUE(tab.browser.shouldPreviewFlag);

    // While it plays, it plays again under the new key; a file no longer found is not chosen.
    tab.browser.playing = true;
    // Song key 6 is D sharp. C is now three semitones away and drops out, so the D file moves from
    // row 1 to row 0 and has to be found again as a file and not by its row.
    document.song->setKey(6);
    foundation::NotificationCenter::defaultCenter().post(LoopDidChangeKeyNotification);
    tab.settle();
    EXPECT_EQ(tab.browser.events.back(), "preview " + (loops / "b in D.aif").string() + " playing");
    // Song key 9 is F sharp, four semitones from D. The chosen file is no longer found, and the
    // file that takes its place on the page must not inherit the choice.
    document.song->setKey(9);
    foundation::NotificationCenter::defaultCenter().post(LoopDidChangeKeyNotification);
    tab.settle();
    EXPECT_TRUE(tab.shown.selectedRows(View::kResultsTable).empty());
}

TEST_F(SearchControllerTest, TheSetUpSheetDisablesEveryBrowsersButtonAndAChangeRefreshesTheKeywords)
{
    SearchTab first;
    SearchTab second(SearchController::libraryResources(), false);
    second.browser.sharedController = first.controller.get();
    first.controller->awakeFromNib();
    second.controller->awakeFromNib();
    // Nothing has been indexed yet, so the keywords seen later can come from nowhere but the
    // set-up below.
    EXPECT_TRUE(first.keywordRows().empty());

    first.controller->setup();
    EXPECT_EQ(first.shown.sheets, 1);
    EXPECT_FALSE(first.shown.isControlEnabled(View::kSetupButton));
    EXPECT_FALSE(second.shown.isControlEnabled(View::kSetupButton));
    // A browser made while the sheet is up starts with its button off.
    SearchTab third(SearchController::libraryResources(), false);
    third.browser.sharedController = first.controller.get();
    third.controller->awakeFromNib();
    EXPECT_FALSE(third.shown.isControlEnabled(View::kSetupButton));

    write("a.aif", tags("Drums", "Kick", "Funk"));
    // The sheet's view in these tests does nothing, so the test takes the steps itself: add the
    // folder, read it into the index, then announce the change.
    first.controller->searchSetup().addChosenDirectory(loops.string());
    const auto& engine = first.controller->searchEngine();
    engine->updateIndex(engine->getIndexFile(0), false);
    foundation::NotificationCenter::defaultCenter().post(SearchSetupChangedNotification);
    // This browser did not open the sheet and is not called directly; its list changes through the
    // notification.
    EXPECT_EQ(second.keywordRows(), (std::vector<std::string> { "Drums", "Funk", "Kick" }));
    // Ending the sheet has to give the button back to each browser that lost it, not just to the
    // one that opened it.
    first.controller->searchSetup().sheetDidEnd(0);
    EXPECT_TRUE(second.shown.isControlEnabled(View::kSetupButton));
}

TEST_F(SearchControllerTest, TheKeywordsFollowTheIndexWhoeverChangedIt)
{
    write("a.aif", tags("Drums", "Kick", "Funk"));
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    ASSERT_EQ(tab.keywordRows(), (std::vector<std::string> { "Drums", "Funk", "Kick" }));
    // Looking again when nothing has changed must leave the list as it is.
    tab.controller->followIndexChanges();
    EXPECT_EQ(tab.keywordRows(), (std::vector<std::string> { "Drums", "Funk", "Kick" }));

    // Files coming and going on disk, and a run of another engine of the process (another
    // browser's, or the set-up sheet's), reach the lists without a set-up change.
    write("b.aif", tags("Bass", "Synth Bass", "Techno"));
    // Two steps, in this order: the engine first brings the changes on disk into the index, and
    // then the tab compares the index with what it shows. Without the first there would be nothing
    // new to see.
    tab.controller->searchEngine()->synchronizeWithFileChanges();
    tab.controller->followIndexChanges();
    EXPECT_EQ(
        tab.keywordRows(), (std::vector<std::string> { "Bass", "Drums", "Funk", "Kick", "Synth Bass", "Techno" }));
    fs::remove(loops / "a.aif");
    tab.controller->searchEngine()->synchronizeWithFileChanges();
    tab.controller->followIndexChanges();
    EXPECT_EQ(tab.keywordRows(), (std::vector<std::string> { "Bass", "Synth Bass", "Techno" }));
    fs::create_directories(data / "More");
    searchtest::writeLoop(data / "More" / "c.aif", tags("Drums", "Snare", "Funk"));
    // Works on the same index, but the tab's own engine is not told. The tab has to notice the
    // change from the index itself.
    loop::CSearchEngineRef other = loop::CSearchEngine::New();
    other->updateIndex(other->addDirectory((data / "More").c_str()), false);
    tab.controller->followIndexChanges();
    EXPECT_EQ(
        tab.keywordRows(), (std::vector<std::string> { "Bass", "Drums", "Funk", "Snare", "Synth Bass", "Techno" }));
    // Files coming and going are ordinary changes, so the tab gives no notice about the state of
    // the index.
    EXPECT_EQ(tab.shown.notice, "");
}

TEST_F(SearchControllerTest, ButtonsAreShownAnewWhenTheIndexGainsOrLosesTheirKeywords)
{
    write("a.aif", tags("Drums", "Kick", "Funk"));
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    tab.controller->buttonsSelected();
    int displays = 0;
    tab.controller->keywordMatrix().setDisplayHandler([&] { ++displays; });
    // Rock is among the default buttons but on no file yet, so the button is there and disabled.
    const int rock = tab.buttonNamed("Rock");
    ASSERT_GE(rock, 0);
    // Kept by reference through the changes below, so the matrix must alter this button in place
    // and not make a new one.
    const CustomKeywordButtonCell& button = *tab.controller->keywordMatrix().cellAtIndex(rock);
    ASSERT_FALSE(button.isEnabled());

    // Another engine's run (a folder read again at start, the set-up sheet's) brings the keyword.
    fs::create_directories(data / "More");
    searchtest::writeLoop(data / "More" / "r.aif", tags("Drums", "Snare", "Rock"));
    loop::CSearchEngineRef other = loop::CSearchEngine::New();
    // Kept because removing the folder again further down needs the same index file.
    const loop::CIndexFileRef more = other->addDirectory((data / "More").c_str());
    other->updateIndex(more, false);
    tab.controller->followIndexChanges();
    EXPECT_TRUE(button.isEnabled());
    EXPECT_GT(displays, 0) << "the button is drawn enabled at once";

    // Set back to zero, so that the second check counts the redraw for the lost keyword and not
    // the earlier one.
    displays = 0;
    other->removeIndexFile(more);
    tab.controller->followIndexChanges();
    EXPECT_FALSE(button.isEnabled());
    EXPECT_GT(displays, 0);
    // The handler refers to the local counter, which is destroyed before the tab, so it is taken
    // off while both still exist.
    tab.controller->keywordMatrix().setDisplayHandler({});
}

TEST_F(SearchControllerTest, ChosenKeywordsStayChosenWhereverTheIndexsChangesMoveTheirRows)
{
    for (const char* name : { "b1.aif", "b2.aif", "b3.aif" })
        write(name, tags("Guitars", "Banjo", "Country"));
    write("pick.aif", tags("Guitars", "Banjo", "Folk"));
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    // Looks the row up anew on each call, because the changes below move the rows. A keyword that
    // is not listed gives the number of rows, which is one past the last.
    auto rowOf = [&](const std::string& keyword) {
        const std::vector<std::string> rows = tab.keywordRows();
        return int(std::find(rows.begin(), rows.end(), keyword) - rows.begin());
    };
    // Turns the selected rows into names through the list as it is now. A selection left at its
    // old row number would therefore show up as a different keyword.
    auto chosen = [&] {
        std::vector<std::string> names;
        for (const int row : tab.shown.selectedRows(View::kKeywordsTable))
            names.push_back(tab.keywordRows().at(std::size_t(row)));
        return names;
    };
    // Brings the disk's changes into the index, lets the tab follow them, and waits for any search
    // that this starts.
    auto follow = [&] {
        tab.controller->searchEngine()->synchronizeWithFileChanges();
        tab.controller->followIndexChanges();
        tab.settle();
    };
    const std::vector<std::string> banjos { "b1.aif", "b2.aif", "b3.aif", "pick.aif" };
    tab.shown.choose(View::kKeywordsTable, { rowOf("Banjo") });
    tab.settle();
    ASSERT_EQ(tab.resultNames(), banjos);

    // Keywords that sort before it come and go; it stays chosen, and what is shown stays.
    const std::pair<const char*, std::function<void()>> changes[] = {
        { "one that sorts first arrives", [&] { write("accordion.aif", tags("Keyboards", "Accordion", "Ambient")); } },
        { "it goes again", [&] { fs::remove(loops / "accordion.aif"); } },
        { "two arrive", [&] { write("arp.aif", tags("Synths", "Arpeggio", "Ambient")); } },
    };
    // Banjo starts in row 0. Accordion and Ambient push it to row 2, their going brings it back to
    // row 0, and Ambient and Arpeggio then push it to row 2 again.
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        follow();
        EXPECT_EQ(chosen(), std::vector<std::string> { "Banjo" });
        EXPECT_EQ(tab.resultNames(), banjos);
        // The next search asks for the keyword chosen, not for whatever came to its row.
        tab.controller->timeSignatureChanged();
        tab.settle();
        EXPECT_EQ(tab.resultNames(), banjos);
    }

    // Of two chosen, the one the index no longer holds leaves the choice and the search.
    tab.shown.choose(View::kKeywordsTable, { rowOf("Banjo"), rowOf("Folk") });
    tab.settle();
    ASSERT_EQ(tab.resultNames(), std::vector<std::string> { "pick.aif" });
    // This was the only Folk file, so the keyword leaves the index with it. Had it stayed in the
    // search, nothing would match; dropped, the search is for Banjo alone and finds the other
    // three.
    fs::remove(loops / "pick.aif");
    follow();
    EXPECT_EQ(chosen(), std::vector<std::string> { "Banjo" });
    EXPECT_EQ(tab.resultNames(), (std::vector<std::string> { "b1.aif", "b2.aif", "b3.aif" }));
    EXPECT_TRUE(tab.shown.failures.empty()) << tab.shown.failures.front();
}

TEST_F(SearchControllerTest, ANameSpeltAsAKeywordListsEachLoopOnceWhateverItsCase)
{
    write("Banjo Pick.aif", tags("Guitars", "Banjo", "Country"));
    write("banjo roll.aif", tags("Guitars", "Banjo", "Funk"));
    write("Tabla Groove.aif", tags("Percussion", "Tabla", "Funk"));
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    // A typed name is looked for in file names. Funk therefore finds nothing although two of the
    // files carry that keyword, and the three spellings of Banjo find the same two files.
    const std::map<std::string, std::vector<std::string>> named {
        { "Banjo", { "Banjo Pick.aif", "banjo roll.aif" } },
        { "banjo", { "Banjo Pick.aif", "banjo roll.aif" } },
        { "BANJO", { "Banjo Pick.aif", "banjo roll.aif" } },
        { "Tabla", { "Tabla Groove.aif" } },
        { "Funk", {} },
    };
    for (const auto& [text, expected] : named) {
        SCOPED_TRACE(text);
        tab.shown.name = text;
        tab.controller->nameFilterChanged();
        tab.settle();
        std::vector<std::string> shown = tab.resultNames();
        // Sorting by character codes puts the capital B before the small one, as in the expected
        // lists. Repeats survive the sort, so a loop listed both for its name and for its keyword
        // would still be caught.
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, expected);
    }
}

TEST_F(SearchControllerTest, AnIndexThatLostItsFoldersIsToldInTheTabWithWhatToDo)
{
    const fs::path index = loop::CSearchIndex::defaultPath();
    fs::create_directories(index.parent_path());
    // The path lies in the fixture's temporary data folder. The text is written before a tab
    // exists, so the tab meets an index that is no index and cannot tell which folders it held.
    testsupport::writeTextFile(index, "random bytes where the index was");
    SearchTab tab;
    tab.controller->awakeFromNib();
    EXPECT_NE(tab.shown.notice.find("Add your loop folders again with Set Up"), std::string::npos) << tab.shown.notice;
}

// An index made anew at start says so in the tab, and that its folders are being read for as long
// as they are; a name typed meanwhile is asked again once they are read.
TEST_F(SearchControllerTest, AnIndexMadeAnewAtStartIsToldAndANameTypedWhileItIsReadIsAskedAgain)
{
    for (int i = 0; i < 40; ++i)
        write("funk " + std::to_string(i) + ".aif", tags("Drums", "Kick", "Funk"));
    {
        // In a scope of its own, so that this tab is gone before the file is damaged and the next
        // one has to start from what is on disk.
        SearchTab first;
        indexLoops(*first.controller);
    }
    // The notices below say that the folders are being read again, so their list outlives this
    // damage; that is the difference from an index overwritten as a whole.
    searchtest::damageFileRecords(loop::CSearchIndex::defaultPath());

    // Set up before the tab is made, so that it is in place when the reading begins. Otherwise the
    // folders might be read before the test has looked at the state in between.
    searchtest::HeldReading held;
    SearchTab tab;
    tab.controller->awakeFromNib();
    ASSERT_TRUE(held.waitUntilHeld());
    EXPECT_NE(tab.shown.notice.find("has been made anew"), std::string::npos) << tab.shown.notice;
    EXPECT_NE(tab.shown.notice.find("Its folders are being read again"), std::string::npos) << tab.shown.notice;
    tab.shown.name = "funk";
    tab.controller->nameFilterChanged();
    tab.settle();
    // The search is answered although the reading is held, so the tab shows a true but passing
    // zero that it must not keep.
    EXPECT_EQ(tab.controller->searchResultCount(), 0) << "nothing is read yet";
    tab.controller->followIndexChanges();
    EXPECT_NE(tab.shown.notice.find("being read again"), std::string::npos) << "said until they are read";

    // The name is not typed again after this. The forty results come from the search that the tab
    // repeats by itself.
    tab.endReading(held);
    EXPECT_EQ(tab.controller->searchResultCount(), 40);
    EXPECT_EQ(tab.resultNames().size(), 40u);
    EXPECT_NE(tab.shown.notice.find("has been made anew"), std::string::npos) << tab.shown.notice;
    // The notice loses just its second half: that the index was made anew is still said, that its
    // folders are being read is not.
    EXPECT_EQ(tab.shown.notice.find("being read"), std::string::npos) << tab.shown.notice;
    EXPECT_TRUE(tab.shown.failures.empty()) << tab.shown.failures.front();
}

// Damage met while the tab is shown: the tab says what was done, keeps the keyword chosen though
// the index made anew does not hold it until its folders are read, and asks its search again then.
TEST_F(SearchControllerTest, AnIndexMendedWhileShownKeepsTheChoiceAndAsksTheSearchAgainOnceItIsWhole)
{
    for (int i = 0; i < 40; ++i)
        write("funk " + std::to_string(i) + ".aif", tags("Drums", "Kick", "Funk"));
    // A file without Funk, so that a count of 40 means the keyword was really searched for, as the
    // whole index would give 41.
    write("jazz.aif", tags("Bass", "Synth Bass", "Jazz"));
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    auto chosen = [&] {
        std::vector<std::string> names;
        for (const int row : tab.shown.selectedRows(View::kKeywordsTable))
            names.push_back(tab.keywordRows().at(std::size_t(row)));
        return names;
    };
    const std::vector<std::string> rows = tab.keywordRows();
    tab.shown.choose(View::kKeywordsTable, { int(std::find(rows.begin(), rows.end(), "Funk") - rows.begin()) });
    tab.settle();
    ASSERT_EQ(tab.controller->searchResultCount(), 40);

    // Held before the damage is done, so that the mending cannot finish before the checks on the
    // state in between.
    searchtest::HeldReading held;
    // The file stays a readable database and merely lacks a column, so the damage is met when a
    // query needs that column and not before.
    searchtest::changeIndex(loop::CSearchIndex::defaultPath(), "ALTER TABLE keywords DROP COLUMN parent");
    // The next search meets the damage, and answers nothing.
    tab.controller->timeSignatureChanged();
    tab.settle();
    EXPECT_EQ(tab.controller->searchResultCount(), 0);
    ASSERT_TRUE(held.waitUntilHeld());
    tab.controller->followIndexChanges();
    EXPECT_NE(tab.shown.notice.find("has been made anew"), std::string::npos) << tab.shown.notice;
    EXPECT_NE(tab.shown.notice.find("Its folders are being read again"), std::string::npos) << tab.shown.notice;
    EXPECT_EQ(chosen(), std::vector<std::string> { "Funk" });

    tab.endReading(held);
    EXPECT_EQ(chosen(), std::vector<std::string> { "Funk" });
    // Neither the row nor a filter was touched since the reading ended, so the full count shows
    // that the tab asked its last search again.
    EXPECT_EQ(tab.controller->searchResultCount(), 40);
    EXPECT_EQ(tab.shown.notice.find("being read"), std::string::npos) << tab.shown.notice;
    EXPECT_TRUE(tab.shown.failures.empty()) << tab.shown.failures.front();
}

TEST_F(SearchControllerTest, TypingSearchesOnTheSearchThreadAndShowsOnlyTheLastAnswer)
{
    for (int i = 0; i < 20; ++i)
        write("take " + std::to_string(i) + ".aif", tags("Drums", "Kick", "Funk"));
    write("other.aif", tags("Drums", "Kick", "Funk"));
    SearchTab tab;
    indexLoops(*tab.controller);
    tab.controller->awakeFromNib();
    const std::string typed = "take 1";
    // Six searches are asked for, one for each letter, without waiting in between. The shorter
    // texts match more files, "take" for one all twenty, so a late answer to an earlier search
    // would show in the count.
    for (std::size_t length = 1; length <= typed.size(); ++length) {
        tab.shown.name = typed.substr(0, length);
        tab.controller->nameFilterChanged();
    }
    tab.settle();
    // "take 1" and "take 10" to "take 19".
    EXPECT_EQ(tab.controller->searchResultCount(), 11);
    EXPECT_EQ(tab.resultNames().size(), 11u);
    const std::vector<std::string> matched = tab.matchedKeywords();
    // The search that heads the matches is the last text typed, with its eleven files.
    EXPECT_NE(std::find(matched.begin(), matched.end(), "take 1 11"), matched.end());
}

} // namespace
