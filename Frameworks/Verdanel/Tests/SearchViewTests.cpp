// The search tab's widgets offscreen, driven by synthetic input over a real loop index: moving
// between the tables by keyboard, keyword buttons and their menu, result names drawn red for a
// missing file and shortened to their column, the drag picture of result rows, the context menu,
// and sorting by a click on a column's title.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>

#include "Dravune/NSDrvMatrix.h"
#include "Foundation/ApplicationActivity.h"
#include "Foundation/NotificationCenter.h"
#include "Plinthe/Search/CSearchIndex.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Plinthe/Tests/SearchTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/Files/KeywordButtonMatrixView.h"
#include "Verdanel/Files/SearchController.h"
#include "Verdanel/Files/SearchQueryTableView.h"
#include "Verdanel/Files/SearchTableView.h"
#include "Verdanel/Files/SearchView.h"
#include "Verdanel/ImageAndTextCell.h"
#include "Verdanel/Tests/SearchTestHost.h"

namespace {

namespace fs = std::filesystem;
using View = SearchControllerView;

class SearchViewTest : public ::testing::Test {
protected:
    SearchViewTest()
    {
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        for (const char* key : { LoopFileBrowserCustomButtonsKey, LoopSearchResultCountKey })
            LoopPreferences::removeObjectForKey(key);
        LoopPreferences::setBool(false, LoopFileBrowserSelectedSearchTypeKey);
    }
    ~SearchViewTest() override
    {
        window.reset();
        ::unsetenv("XDG_DATA_HOME");
    }

    void write(const std::string& name, const std::string& instrument = "Kick")
    {
        searchtest::LoopTags tags;
        tags.instrument = instrument;
        searchtest::writeLoop(data / "Loops" / name, tags);
    }
    // The tab in a window of its own, over the index of the files written so far (or over the
    // index as it is).
    SearchView& open(bool indexLoops = true)
    {
        controller = foundation::make<SearchController>(&browser);
        browser.controller = controller.get();
        const loop::CSearchEngineRef& engine = controller->searchEngine();
        if (indexLoops)
            engine->updateIndex(engine->addDirectory((data / "Loops").c_str()), false);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        view = new SearchView(*controller, window.get());
        layout->addWidget(view);
        controller->awakeFromNib();
        window->resize(560, 700);
        window->show();
        QApplication::setActiveWindow(window.get());
        uitest::processEvents();
        return *view;
    }
    void settle()
    {
        ASSERT_TRUE(testsupport::waitUntil([&] {
            uitest::processEvents();
            return controller->searchIsIdle();
        }));
    }
    void type(QWidget& widget, const QString& text)
    {
        for (const QChar character : text)
            uitest::key(widget, 0, Qt::NoModifier, QString(character));
    }
    // The pixels of a table's cell as drawn.
    static QImage cellImage(ui::TableView& table, int column, int row)
    {
        const QImage whole = table.viewport()->grab().toImage();
        return whole.copy(ui::toQRectF(table.frameOfCellAtColumn(column, row)).toRect());
    }
    static int reddish(const QImage& image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                count += pixel.red() > 180 && pixel.green() < 90 && pixel.blue() < 90;
            }
        return count;
    }

    testsupport::TemporaryDirectory data;
    searchtest::TestSearchBrowser browser;
    foundation::Ref<SearchController> controller;
    std::unique_ptr<QWidget> window;
    SearchView* view = nullptr;
};

TEST_F(SearchViewTest, TheKeyboardMovesBetweenTheTablesAndTypingChoosesAKeyword)
{
    write("kick.aif");
    write("snare.aif", "Snare");
    SearchView& tab = open();
    SearchQueryTableView& keywords = tab.keywordsTable();
    SearchQueryTableView& matches = tab.matchesTable();
    SearchTableView& results = tab.searchTable();
    struct Move {
        SearchQueryTableView* from;
        int key;
        Qt::KeyboardModifiers modifiers;
        QWidget* to;
    };
    const std::vector<Move> moves {
        { &keywords, Qt::Key_Tab, Qt::NoModifier, &matches },
        { &keywords, Qt::Key_Right, Qt::NoModifier, &matches },
        { &matches, Qt::Key_Right, Qt::NoModifier, &results },
        { &results, Qt::Key_Tab, Qt::NoModifier, &keywords },
        { &keywords, Qt::Key_Backtab, Qt::ShiftModifier, &results },
        { &keywords, Qt::Key_Left, Qt::NoModifier, &results },
        { &matches, Qt::Key_Left, Qt::NoModifier, &keywords },
    };
    for (const Move& move : moves) {
        move.from->setFocus();
        uitest::processEvents();
        uitest::key(*move.from, move.key, move.modifiers);
        uitest::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), move.to) << move.key;
    }

    // A letter chooses the keyword by its text, and the choice searches.
    keywords.setFocus();
    type(keywords, QStringLiteral("sn"));
    settle();
    EXPECT_EQ(keywords.selectedRow(), 3);
    EXPECT_EQ(controller->searchResultCount(), 1);
    EXPECT_EQ(results.numberOfRows(), 1);
    EXPECT_EQ(tab.rangeText().text(), QStringLiteral("Matches\n1 - 1"));
    uitest::processEvents();
    view->grab().save(uitest::screenshotFolder() + "/search-columns.png");

    // In the button view the tables leave the keyboard to the window's own order.
    controller->buttonsSelected();
    EXPECT_EQ(keywords.nextKeyView(), nullptr);
    EXPECT_EQ(results.nextKeyView(), nullptr);
    EXPECT_EQ(tab.columnButtonTabView().currentIndex(), 1);
    EXPECT_EQ(tab.columnsOrButtonsMatrix().selectedTag(), 1);
}

TEST_F(SearchViewTest, AClickOnAKeywordButtonSearchesAndItsMenuGivesItACustomKeyword)
{
    write("kick.aif");
    write("snare.aif", "Snare");
    SearchView& tab = open();
    // The switch shows the buttons.
    uitest::press(*tab.columnsOrButtonsMatrix().cellAtIndex(1), QPointF(5, 5));
    uitest::release(*tab.columnsOrButtonsMatrix().cellAtIndex(1), QPointF(5, 5));
    ASSERT_TRUE(controller->buttonsBeingDisplayed());
    KeywordButtonMatrixView& buttons = tab.keywordMatrixView();
    int drums = -1;
    for (int i = 0; i < buttons.matrix().numberOfCells(); ++i)
        if (buttons.matrix().cellAtIndex(i)->title() == "Drums")
            drums = i;
    ASSERT_GE(drums, 0);
    const QPointF centre = buttons.cellRect(drums).center();
    uitest::press(buttons, centre);
    uitest::release(buttons, centre);
    settle();
    EXPECT_TRUE(buttons.matrix().cellAtIndex(drums)->isOn());
    EXPECT_EQ(controller->searchResultCount(), 2);
    EXPECT_EQ(tab.searchTable().numberOfRows(), 2);
    // A disabled button takes no click.
    const int disabled = drums + 1;
    ASSERT_FALSE(buttons.matrix().cellAtIndex(disabled)->isEnabled());
    uitest::press(buttons, buttons.cellRect(disabled).center());
    uitest::release(buttons, buttons.cellRect(disabled).center());
    EXPECT_FALSE(buttons.matrix().cellAtIndex(disabled)->isOn());
    view->grab().save(uitest::screenshotFolder() + "/search-buttons.png");

    // In the Custom type a button's menu offers the dictionary's names in three groups.
    tab.popUp(View::kKeywordTypesPopUp).setCurrentIndex(4);
    controller->keywordTypesChanged();
    QMenu& menu = *buttons.customMenu();
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Genres"));
    QAction* snare = nullptr;
    for (QAction* action : menu.actions()[0]->menu()->actions())
        if (action->text() == QStringLiteral("Snare"))
            snare = action;
    ASSERT_TRUE(snare);
    const QPoint inside = buttons.cellRect(5).center();
    QContextMenuEvent open(QContextMenuEvent::Mouse, inside, buttons.mapToGlobal(inside));
    QApplication::sendEvent(&buttons, &open);
    EXPECT_EQ(gCurrentCustomButtonCell, buttons.matrix().cellAtIndex(5));
    menu.hide();
    snare->trigger();
    EXPECT_EQ(buttons.matrix().cellAtIndex(5)->title(), "Snare");
    EXPECT_TRUE(buttons.matrix().cellAtIndex(5)->isEnabled());
}

TEST_F(SearchViewTest, ButtonsAreDrawnEnabledOnceAnIndexRebuiltAtStartHoldsTheirKeywords)
{
    write("kick.aif");
    auto writeGenre = [&](const char* folder, const char* genre, int count) {
        searchtest::LoopTags loop;
        loop.instrument = "Snare";
        loop.genre = genre;
        for (int i = 0; i < count; ++i)
            searchtest::writeLoop(data / folder / (std::string(genre) + " " + std::to_string(i) + ".aif"), loop);
    };
    writeGenre("More", "Rock", 200);
    {
        loop::CSearchEngineRef engine = loop::CSearchEngine::New();
        for (const char* folder : { "Loops", "More" })
            engine->updateIndex(engine->addDirectory((data / folder).c_str()), false);
    }
    searchtest::damageFileRecords(loop::CSearchIndex::defaultPath());

    // Made anew at start, the index reads its two folders again behind the tab.
    LoopPreferences::setBool(true, LoopFileBrowserSelectedSearchTypeKey);
    SearchView& tab = open(false);
    ASSERT_TRUE(controller->buttonsBeingDisplayed());
    KeywordButtonMatrixView& buttons = tab.keywordMatrixView();
    auto buttonTitled = [&](const std::string& title) {
        for (int i = 0; i < buttons.matrix().numberOfCells(); ++i)
            if (buttons.matrix().cellAtIndex(i)->title() == title)
                return buttons.matrix().cellAtIndex(i);
        return static_cast<CustomKeywordButtonCell*>(nullptr);
    };
    // Whether each button was enabled when the buttons were last drawn.
    struct LastDrawn : QObject {
        std::map<const CustomKeywordButtonCell*, bool> enabled;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                for (const auto& cell : static_cast<KeywordButtonMatrixView*>(watched)->matrix().cells())
                    enabled[cell.get()] = cell->isEnabled();
            return false;
        }
    } drawn;
    buttons.installEventFilter(&drawn);
    buttons.update();
    uitest::processEvents();
    CustomKeywordButtonCell* rock = buttonTitled("Rock");
    CustomKeywordButtonCell* jazz = buttonTitled("Jazz");
    ASSERT_TRUE(rock && jazz);

    // Once the runs are done and the tab has looked at the index (its timer does every second),
    // the button is enabled, and drawn so.
    const loop::CSearchEngineRef& engine = controller->searchEngine();
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine->backgroundIndexCompleted(); }));
    controller->followIndexChanges();
    uitest::processEvents();
    EXPECT_TRUE(rock->isEnabled());
    EXPECT_TRUE(drawn.enabled[rock]);
    // What was done at start stays told in the tab.
    const QString notice = tab.indexNotice().text();
    EXPECT_TRUE(tab.indexNotice().isVisibleTo(&tab));
    EXPECT_TRUE(notice.contains(QStringLiteral("has been made anew; the damaged file was kept as")))
        << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("being read"))) << notice.toStdString();
    // So too for a folder another engine of the program (another browser's, the set-up sheet's) reads in.
    ASSERT_FALSE(drawn.enabled[jazz]);
    writeGenre("Jazz", "Jazz", 1);
    loop::CSearchEngineRef other = loop::CSearchEngine::New();
    other->updateIndex(other->addDirectory((data / "Jazz").c_str()), false);
    controller->followIndexChanges();
    uitest::processEvents();
    EXPECT_TRUE(jazz->isEnabled());
    EXPECT_TRUE(drawn.enabled[jazz]) << "drawn enabled at once, not when something else redraws it";
    buttons.removeEventFilter(&drawn);
    view->grab().save(uitest::screenshotFolder() + "/search-buttons-after-rebuild.png");
    LoopPreferences::setBool(false, LoopFileBrowserSelectedSearchTypeKey);
}

TEST_F(SearchViewTest, ResultNamesShowAMissingFileInRedAndAreShortenedToTheirColumn)
{
    write("gone.aif");
    write("kept with a name far too long for its column.aif");
    SearchView& tab = open();
    tab.nameFilter().setFocus();
    type(tab.nameFilter(), QStringLiteral("e"));
    settle();
    SearchTableView& results = tab.searchTable();
    ASSERT_EQ(results.numberOfRows(), 2);
    fs::remove(data / "Loops" / "gone.aif");
    foundation::NotificationCenter::defaultCenter().post(foundation::ApplicationDidBecomeActiveNotification);
    uitest::processEvents();

    // The row of the missing file is red, and the one after it is drawn in the table's colour again.
    EXPECT_GT(reddish(cellImage(results, 0, 0)), 10);
    EXPECT_GT(reddish(cellImage(results, 1, 0)), 3) << "its row follows the name's colour";
    EXPECT_EQ(reddish(cellImage(results, 0, 1)), 0);

    // A name that does not fit is shortened in its middle; one that fits is whole.
    results.horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    results.setColumnWidth(0, 160);
    ui::TableColumn& name = *results.tableColumnWithIdentifier("name");
    auto shown = [&](int row) {
        ui::Cell& cell = name.dataCell();
        cell.setObjectValue(controller->objectValue(View::kResultsTable, "name", row));
        results.delegate()->willDisplayCell(results, cell, name, row);
        return cell.stringValue();
    };
    EXPECT_EQ(shown(0), QStringLiteral("gone.aif"));
    const QString shortened = shown(1);
    EXPECT_TRUE(shortened.contains(QChar(0x2026))) << shortened.toStdString();
    EXPECT_TRUE(shortened.startsWith(QStringLiteral("kept")));
    EXPECT_TRUE(shortened.endsWith(QStringLiteral(".aif")));
    auto& cell = static_cast<ImageAndTextCell&>(name.dataCell());
    EXPECT_LE(cell.cellSize().width, 160.0f);
    EXPECT_FALSE(cell.image().isNull());
}

TEST_F(SearchViewTest, TheDragPictureCoversTheDraggedNameCellsWithinTwoScreensOfThePointer)
{
    for (int i = 0; i < 40; ++i)
        write("loop " + std::to_string(10 + i) + ".aif");
    SearchView& tab = open();
    tab.nameFilter().setFocus();
    type(tab.nameFilter(), QStringLiteral("loop"));
    settle();
    SearchTableView& results = tab.searchTable();
    ASSERT_EQ(results.numberOfRows(), 40);
    const ui::Rect first = results.frameOfCellAtColumn(0, 2);
    const QPoint pointer(int(first.x + 20), int(first.y + 5));

    // Three rows on screen: their three name cells, unhighlighted, three quarters opaque.
    results.selectRow(3, false);
    QPointF offset;
    const QImage picture = results.dragImageForRows({ 2, 3, 4 }, pointer, &offset);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), int(std::ceil(first.width)));
    EXPECT_EQ(picture.height(), int(std::ceil(first.height * 3)));
    int maximumAlpha = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            maximumAlpha = std::max(maximumAlpha, qAlpha(picture.pixel(x, y)));
    EXPECT_GT(maximumAlpha, 0);
    EXPECT_LE(maximumAlpha, 192);
    // The picture's centre lies over the cells' centre: x to the right, y upward from the pointer.
    EXPECT_FLOAT_EQ(float(offset.x()), first.x + first.width / 2 - float(pointer.x()));
    EXPECT_FLOAT_EQ(float(offset.y()), float(pointer.y()) - (first.y + first.height * 1.5f));
    picture.save(uitest::screenshotFolder() + "/search-drag.png");

    // On a screen 10 rows high the limit reaches 10.5 rows either way: the rows beyond it are left
    // out, the walk ends at the first row wholly below it, and the picture is cut to it.
    std::vector<int> all(40);
    std::iota(all.begin(), all.end(), 0);
    const float rowHeight = results.rowHeight();
    const QSize screen(200, int(rowHeight * 10));
    const QPoint middle(int(first.x + 20), int(results.frameOfCellAtColumn(0, 20).y));
    const auto layout = results.dragImageLayout(all, middle, screen);
    ASSERT_TRUE(layout);
    const float limitTop = float(middle.y()) - float(screen.height()) * 2.1f * 0.5f;
    EXPECT_EQ(layout->first, std::size_t(std::floor((limitTop - results.frameOfCellAtColumn(0, 0).y) / rowHeight)));
    EXPECT_LT(layout->end, all.size());
    EXPECT_FLOAT_EQ(layout->covered.y, limitTop);
    EXPECT_NEAR(layout->covered.height, float(screen.height()) * 2.1f, 0.01f);

    // Rows far from the pointer: no picture.
    EXPECT_FALSE(results.dragImageLayout({ 38, 39 }, QPoint(10, -5000), screen));
    // A table without a name column: no picture.
    SearchTableView bare;
    bare.addTableColumn(foundation::Ref<ui::TableColumn>(new ui::TableColumn("tempo")));
    EXPECT_FALSE(bare.dragImageLayout({ 0 }, QPoint(0, 0), screen));

    // What the drag carries: the file's path under our type, and its URL for other programs.
    results.selectRow(2, false);
    SearchController::DraggedFiles files;
    ASSERT_TRUE(controller->writeRows(View::kResultsTable, { 2 }, files));
    EXPECT_EQ(fs::path(files.paths.front()).filename(), "loop 12.aif");
}

TEST_F(SearchViewTest, TheContextMenuIsOnlyTheResultsAndATitleClickSorts)
{
    write("alpha.aif");
    write("beta.aif");
    SearchView& tab = open();
    tab.nameFilter().setFocus();
    type(tab.nameFilter(), QStringLiteral("a.aif"));
    settle();
    SearchTableView& results = tab.searchTable();
    ASSERT_EQ(results.numberOfRows(), 2);

    auto pointOf = [](ui::TableView& table, int row) {
        const ui::Rect cell = table.frameOfCellAtColumn(0, row);
        return QPoint(int(cell.x + 10), int(cell.y + cell.height / 2));
    };
    EXPECT_EQ(tab.keywordsTable().menuForEvent(pointOf(tab.keywordsTable(), 0)), nullptr);
    EXPECT_EQ(tab.matchesTable().menuForEvent(pointOf(tab.matchesTable(), 0)), nullptr);
    QMenu* menu = results.menuForEvent(pointOf(results, 1));
    ASSERT_EQ(menu, &tab.contextualMenu());
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            titles << action->text() + (action->isEnabled() ? "" : " (off)");
    EXPECT_EQ(titles,
        (QStringList { "Add to Favorites", "Remove from Favorites (off)", "Replace Selected Loops with beta (off)",
            "Open in Loop Utility", "Show in File Manager" }));
    menu->actions()[0]->trigger();
    EXPECT_EQ(browser.favorites, std::vector<std::string> { (data / "Loops" / "beta.aif").string() });

    // A click on the name column's title reverses the order, once the window is idle.
    QHeaderView& header = *results.horizontalHeader();
    const QPoint title(header.sectionViewportPosition(0) + 20, header.height() / 2);
    uitest::press(*header.viewport(), title);
    uitest::release(*header.viewport(), title);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        uitest::processEvents();
        return !controller->ascending();
    }));
    EXPECT_EQ(controller->flattenedResultsArray().front()->fileNameLastPathComponent(), QStringLiteral("beta.aif"));
    EXPECT_EQ(header.sortIndicatorSection(), 0);
}

} // namespace
