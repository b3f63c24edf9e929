// Type-ahead, the type-ahead table with its keys, context menus and editing, and the geometry
// and drawing of the icon-and-text cell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include "Foundation/ParameterAssertion.h"
#include "UI/Controls/TextField.h"
#include "UI/Drawing/RecordingCanvas.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/ImageAndTextCell.h"
#include "Verdanel/LoopTypeAhead.h"
#include "Verdanel/TypeAheadTable.h"

using foundation::Ref;
using ui::RecordingCanvas;
using ui::Rect;

namespace {

// Stands in for the owner of a list. It hands out a copy of its items, keeps the index of each
// selection it is told to make and counts how often it was asked, so a test can tell a fresh
// reading of the items from a search in those already held.
class ItemList final : public LoopTypeAheadDataSource {
public:
    explicit ItemList(QStringList items)
        : items(std::move(items))
    {
    }
    QStringList typeAheadItems() override
    {
        ++asked;
        return items;
    }
    void selectItemAtTypeAheadIndex(int index) override { selections.push_back(index); }

    QStringList items;
    std::vector<int> selections;
    int asked = 0;
};

// The event carries the time in seconds, and the pause between keys is judged from it. The tests
// therefore choose their pauses exactly and never have to wait.
void type(LoopTypeAhead& typeAhead, char16_t character, double time)
{
    const Ref<ui::Event> key = ui::Event::keyEvent(std::u16string(1, character), 0, time);
    typeAhead.processCharacter(character, key.get());
}

TEST(LoopTypeAhead, TypingLandsOnTheFirstEqualOrTheSmallestFollowingItem)
{
    ItemList list({ "alpha", "Beta", "bravo" });
    LoopTypeAhead typeAhead;
    typeAhead.setDataSource(&list);
    // No item equals "b". "Beta" and "bravo" both sort after it, case aside, and "Beta" is the
    // smaller, so index 1 is selected. "be" lands there again, and the second 1 shows that each
    // key that finds an item reports it, even when the index has not changed.
    type(typeAhead, u'b', 10.0);
    type(typeAhead, u'e', 10.2);
    EXPECT_EQ(list.selections, (std::vector<int> { 1, 1 }));
    EXPECT_EQ(typeAhead.searchString(), QStringLiteral("be"));

    // A pause of more than half a second starts afresh; "e" sorts after every item.
    type(typeAhead, u'e', 10.8);
    EXPECT_EQ(typeAhead.searchString(), QStringLiteral("e"));
    // A search that finds nothing leaves the selection alone: the data source is not called with
    // kNotFound.
    EXPECT_EQ(list.selections.size(), 2u);

    // Exactly half a second still types on.
    type(typeAhead, u'b', 20.0);
    // 20.0 and 20.5 are both exact in binary, so the difference is exactly 0.5 and the limit
    // itself is tested. "br" sorts after "Beta", which leaves "bravo" at index 2.
    type(typeAhead, u'r', 20.5);
    EXPECT_EQ(typeAhead.searchString(), QStringLiteral("br"));
    EXPECT_EQ(list.selections.back(), 2);
}

TEST(LoopTypeAhead, ItemLookup)
{
    // Each row is an item list, the text searched for and the index expected. The lookup is static
    // and needs no data source, so the rules of order can be tested apart from keys and times.
    const struct {
        QStringList items;
        const char* search;
        int index;
    } cases[] = {
        { { "alpha", "Beta", "bravo" }, "b", 1 },
        { { "alpha", "Beta", "bravo" }, "zz", LoopTypeAhead::kNotFound },
        // An equal item wins at once, even after one that sorts after the text.
        { { "zeta", "b", "B2" }, "B", 1 },
        // Unsorted items: the smallest that follows, not the first.
        { { "delta", "charlie", "echo" }, "c", 1 },
        // Among equal candidates the first stays.
        { { "Gamma", "gamma" }, "f", 0 },
        { {}, "a", LoopTypeAhead::kNotFound },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoopTypeAhead::indexOfItemForSearchString(c.items, QString::fromLatin1(c.search)), c.index)
            << c.search;
    // The value for "nothing found" is the largest 32-bit int, not a negative number. A caller has
    // to compare with kNotFound before using the result as a row; a test for less than zero would
    // let it through.
    EXPECT_EQ(LoopTypeAhead::kNotFound, 2147483647);
}

TEST(LoopTypeAhead, ItemsAreReadAgainOnlyAfterAPauseOrARebuild)
{
    ItemList list({ "apple", "cherry" });
    LoopTypeAhead typeAhead;
    typeAhead.setDataSource(&list);
    type(typeAhead, u'b', 1.0);
    EXPECT_EQ(list.selections.back(), 1);
    // The list changes in the middle of a search. With the new items "ba" would land on "banana",
    // also index 1, so it is the count of readings below that proves the old items were used.
    list.items = QStringList { "apple", "banana", "cherry" };
    // Still the items read at the start of the search: "ba" lands on "cherry", their second.
    type(typeAhead, u'a', 1.1);
    EXPECT_EQ(list.selections.back(), 1);
    EXPECT_EQ(list.asked, 1);
    // The pause of 1.9 seconds begins a new search, which reads the three items again. "c" lands
    // on "cherry", now at index 2 where the old list had it at 1.
    type(typeAhead, u'c', 3.0);
    EXPECT_EQ(list.selections.back(), 2);
    EXPECT_EQ(list.asked, 2);
    // A rebuild reads the items at once, without waiting for the next key.
    typeAhead.rebuildTypeAheadItems();
    EXPECT_EQ(list.asked, 3);
}

TEST(LoopTypeAhead, RefusesCallsWithoutADataSourceOrAKeyEvent)
{
    ItemList list({ "a" });
    LoopTypeAhead typeAhead;
    const Ref<ui::Event> key = ui::Event::keyEvent(u"a");
    // Caught by hand rather than with EXPECT_THROW because the contents of the failure matter too:
    // it has to name the type-ahead's own source file and say that a parameter was refused.
    try {
        typeAhead.processCharacter(u'a', key.get());
        ADD_FAILURE() << "no data source";
    } catch (const foundation::ParameterAssertion& failure) {
        EXPECT_NE(failure.file().find("Sources/LoopTypeAhead"), std::string::npos);
        EXPECT_NE(std::string(failure.what()).find("Invalid parameter not satisfying"), std::string::npos);
    }
    typeAhead.setDataSource(&list);
    // A mouse event is a valid object of the right class but not a key, so it tests the check of
    // the event's type, while the null below tests the check for its presence.
    const Ref<ui::Event> click = ui::Event::mouseEvent(ui::Event::Type::LeftMouseDown, ui::Point {});
    EXPECT_THROW(typeAhead.processCharacter(u'a', click.get()), foundation::ParameterAssertion);
    EXPECT_THROW(typeAhead.processCharacter(u'a', nullptr), foundation::ParameterAssertion);
    // The calls must fail before they search. Each of them would otherwise have selected "a" at
    // index 0.
    EXPECT_TRUE(list.selections.empty());
}

// Rows of files: a name (text, number or a value without text), an icon and a context menu.
class FileRows final : public ui::TableDataSource, public ui::TableDelegate {
public:
    int numberOfRowsInTableView(ui::TableView&) override { return static_cast<int>(names.size()); }
    QVariant objectValueForTableColumn(ui::TableView&, ui::TableColumn& column, int row) override
    {
        // The Kind column reads the same on each row and has no storage behind it. Any other
        // column is served from the names.
        if (column.identifier() == "Kind")
            return QStringLiteral("Loop");
        return names[static_cast<std::size_t>(row)];
    }
    void setObjectValue(ui::TableView&, const QVariant& value, ui::TableColumn&, int row) override
    {
        names[static_cast<std::size_t>(row)] = value;
    }
    void willDisplayCell(ui::TableView&, ui::Cell& cell, ui::TableColumn&, int) override
    {
        // The table calls this for cells of both columns, and only the Name column has been given
        // an icon cell, so the cast decides which cells get the picture.
        if (auto* icons = dynamic_cast<ImageAndTextCell*>(&cell))
            icons->setImage(icon);
    }
    QMenu* menuForTableColumn(ui::TableView&, ui::TableColumn& column, int row) override
    {
        // Records which cell was asked about and answers with the same menu whatever the cell. The
        // menu remains a member of this object, so whoever receives the pointer must not delete
        // it.
        menuAsked = { column.identifier(), row };
        return &menu;
    }

    std::vector<QVariant> names;
    QImage icon;
    QMenu menu;
    // The row stays -1 until a menu has been asked for, which no real row can be.
    std::pair<std::string, int> menuAsked { "", -1 };
};

// A shown table of two columns, Name and Kind, over its own FileRows. Tests may change the rows
// through data, but have to call reloadData when the number of rows changes.
struct FileTable {
    explicit FileTable(int rows, bool withTypeAhead = true)
    {
        // Numbers are padded to two digits, so row 7 is "Loop 07". Up to 100 rows the alphabetical
        // order is then the row order, and a typed name leads to a row that can be foretold.
        for (int i = 0; i < rows; ++i)
            data.names.push_back(QStringLiteral("Loop %1").arg(i, 2, 10, QLatin1Char('0')));
        data.icon = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
        data.icon.fill(Qt::darkGreen);
        Ref<ui::TableColumn> name(new ui::TableColumn("Name"));
        name->setDataCell(Ref<ui::Cell>(new ImageAndTextCell));
        name->setEditable(true);
        name->setWidth(200.0f);
        table.addTableColumn(name);
        table.addTableColumn(Ref<ui::TableColumn>(new ui::TableColumn("Kind")));
        table.setDataSource(&data);
        table.setDelegate(&data);
        table.resize(320, 120);
        // This call sets up the type-ahead. Without it typeAhead() stays null, which one test
        // below relies on.
        if (withTypeAhead)
            table.awakeFromNib();
        table.show();
        // Lets the pending show and layout events run, so that the cell frames the tests read are
        // settled.
        uitest::processEvents();
    }

    // Answers whether the table took the key.
    bool type(const QString& text, ulong milliseconds)
    {
        // The key code is 0, so the character arrives only as text and cannot be taken for a
        // navigation key.
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, text);
        // Qt's timestamps are in milliseconds, whereas the type-ahead itself reckons in seconds.
        event.setTimestamp(milliseconds);
        QCoreApplication::sendEvent(&table, &event);
        return event.isAccepted();
    }

    // Declared before the table and so destroyed after it: the table holds pointers to this object
    // as data source and delegate until its own end.
    FileRows data;
    TypeAheadTable table;
};

TEST(TypeAheadTable, ScrollToRowClampsAndSelectsThatRowAlone)
{
    FileTable files(10);
    // With multiple selection allowed and rows 2 and 4 both selected, the result { 9 } shows that
    // scrollToRow replaces the selection instead of adding to it.
    files.table.setAllowsMultipleSelection(true);
    files.table.selectRow(2, false);
    files.table.selectRow(4, true);
    files.table.scrollToRow(99, true);
    EXPECT_EQ(files.table.selectedRows(), std::vector<int> { 9 });
    EXPECT_TRUE(files.table.viewport()->rect().intersects(files.table.visualRect(files.table.model()->index(9, 0))));
    files.table.scrollToRow(-5, true);
    EXPECT_EQ(files.table.selectedRows(), std::vector<int> { 0 });
    // With false the table scrolls but the selection made by the call before, row 0, has to
    // survive.
    files.table.scrollToRow(5, false);
    EXPECT_EQ(files.table.selectedRows(), std::vector<int> { 0 });
}

TEST(TypeAheadTable, ItemsStayAlignedWithTheRows)
{
    FileTable files(0);
    // A picture and an empty value have no text, yet each must still give an empty item. Were they
    // left out, each later item would move up, and its index would no longer be its row.
    files.data.names = { QStringLiteral("Drums"), 42, QVariant::fromValue(QImage()), QVariant() };
    files.table.reloadData();
    EXPECT_EQ(files.table.typeAheadItems(), (QStringList { "Drums", "42", "", "" }));
}

TEST(TypeAheadTable, TypedKeysSelectRowsAndOtherKeysKeepTheirTableMeaning)
{
    FileTable files(30);
    // All seven keys bear the same time, so they form one search. The space must count as part of
    // the text, or "loop 17" could not be told from "loop17".
    for (const char* text : { "l", "o", "o", "p", " ", "1", "7" })
        EXPECT_TRUE(files.type(QString::fromLatin1(text), 5000));
    EXPECT_EQ(files.table.selectedRow(), 17);
    EXPECT_EQ(files.table.typeAhead()->searchString(), QStringLiteral("loop 17"));
    EXPECT_TRUE(files.table.viewport()->rect().intersects(files.table.visualRect(files.table.model()->index(17, 0))));

    // Down carries no text and keeps its ordinary effect, moving from row 17 to 18.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(&files.table, &down);
    EXPECT_EQ(files.table.selectedRow(), 18);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&files.table, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(files.table.selectedRow(), 18);

    // Letters reach the table before a menu shortcut of the same letter.
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    // Qt creates events already accepted. Clearing the flag first means that an accepted event
    // afterwards can only be the table's doing. Accepting a ShortcutOverride tells Qt to deliver
    // the key as an ordinary key press instead of firing the shortcut.
    shortcut.ignore();
    QCoreApplication::sendEvent(&files.table, &shortcut);
    EXPECT_TRUE(shortcut.isAccepted());
}

TEST(TypeAheadTable, WithoutItsTypeAheadTypingSelectsNothing)
{
    FileTable files(5, false);
    // Row 1 is chosen because a working type-ahead would take "L" to row 0, "Loop 00". A selection
    // still at 1 therefore shows that no search took place.
    files.table.selectRow(1, false);
    files.type(QStringLiteral("L"), 1000);
    EXPECT_EQ(files.table.selectedRow(), 1);
    EXPECT_EQ(files.table.typeAhead(), nullptr);
}

TEST(TableContextMenus, TheDelegateGivesTheMenuOfTheCellUnderThePointer)
{
    FileTable files(3);
    files.data.menu.addAction(QStringLiteral("Show in Folder"));
    // Column 1 is Kind and row 2 is the last of three. The points tested lie 5 inside its corner,
    // or 10 below its lower edge.
    const Rect kind = files.table.frameOfCellAtColumn(1, 2);
    EXPECT_EQ(
        files.table.menuForEvent(QPoint(static_cast<int>(kind.x + 5), static_cast<int>(kind.y + 5))), &files.data.menu);
    EXPECT_EQ(files.data.menuAsked, (std::pair<std::string, int> { "Kind", 2 }));
    // Below the last row there is no cell, and no menu.
    EXPECT_EQ(files.table.menuForEvent(QPoint(10, static_cast<int>(ui::maxY(kind)) + 10)), nullptr);

    // A context click shows it without selecting the row under the pointer.
    files.table.selectRow(0, false);
    const QPoint at(static_cast<int>(kind.x + 5), static_cast<int>(kind.y + 5));
    // The event needs both positions, the one in the viewport to find the cell and the one on the
    // screen to place the menu.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, files.table.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(files.table.viewport(), &click);
    EXPECT_TRUE(files.data.menu.isVisible());
    files.data.menu.hide();
    EXPECT_EQ(files.table.selectedRow(), 0);

    files.table.setDelegate(nullptr);
    EXPECT_EQ(files.table.menuForEvent(QPoint(static_cast<int>(kind.x + 5), static_cast<int>(kind.y + 5))), nullptr);
}

TEST(TableNames, ANameTooLongForItsColumnIsCutInItsMiddleAndShownWholeInATip)
{
    FileTable files(2);
    const QString name = QStringLiteral("A very long loop name that keeps going until its end 120 BPM.aif");
    files.data.names[1] = name;
    auto& cell = static_cast<ImageAndTextCell&>(files.table.tableColumns()[0]->dataCell());
    cell.setElideMode(Qt::ElideMiddle);
    files.table.reloadData();
    // Asks the model afresh on each call, so the same row can answer differently once the column's
    // width has changed.
    auto tip = [&](int row) { return files.table.model()->index(row, 0).data(Qt::ToolTipRole).toString(); };
    EXPECT_EQ(tip(0), QString()) << "a name that fits needs no tip";
    EXPECT_EQ(tip(1), name);
    // At 1000 the whole name fits and the tip goes away without a reload, so it must depend on the
    // current width.
    files.table.setColumnWidth(0, 1000);
    EXPECT_EQ(tip(1), QString());
    files.table.setColumnWidth(0, 200);

    // Drawn, the name keeps its start and its end.
    ImageAndTextCell drawn(cell);
    drawn.setStringValue(name);
    RecordingCanvas canvas;
    drawn.drawWithFrame(canvas, Rect { 0, 0, 200, 20 });
    const auto texts = canvas.operationsOfKind(RecordingCanvas::Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].text.startsWith(QStringLiteral("A very")) && texts[0].text.endsWith(QStringLiteral("BPM.aif"))
        && texts[0].text.contains(QChar(0x2026)))
        << texts[0].text.toStdString();
}

TEST(TableEditing, TheFieldEditorCoversTheTextBesideTheIconAndStoresWhatIsTyped)
{
    FileTable files(3);
    const QModelIndex index = files.table.model()->index(1, 0);
    files.table.edit(index);
    uitest::processEvents();
    auto* editor = files.table.viewport()->findChild<ui::TextField*>();
    ASSERT_NE(editor, nullptr);
    const QRect cell = files.table.visualRect(index);
    // The icon is 16 wide and followed by a gap of 3, so the editor begins 19 from the left edge
    // of the cell and leaves the icon visible.
    EXPECT_EQ(editor->geometry().left(), cell.left() + 16 + 3);
    EXPECT_EQ(editor->geometry().right(), cell.right());
    EXPECT_EQ(editor->text(), QStringLiteral("Loop 01"));
    editor->setText(QStringLiteral("Break"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &enter);
    // Runs the queued events before the name is read back, so a commit that is posted rather than
    // made at once still counts.
    uitest::processEvents();
    EXPECT_EQ(files.data.names[1].toString(), QStringLiteral("Break"));
}

TEST(ImageAndTextCell, GeometryWithAndWithoutAnIcon)
{
    ImageAndTextCell cell;
    cell.setStringValue(QStringLiteral("Bass.aif"));
    const ui::Size textOnly = cell.cellSize();
    EXPECT_EQ(cell.nonTextWidth(), 0.0f);
    EXPECT_EQ(cell.imageFrameForCellFrame(Rect { 10, 20, 100, 40 }), Rect {});

    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::blue);
    cell.setImage(icon);
    // 32 for the icon and 3 for the gap before it.
    EXPECT_EQ(cell.nonTextWidth(), 35.0f);
    // The gap puts the icon at 10 + 3 = 13. Of the height 41 it leaves 9, and half of that, 4.5,
    // is rounded up to 5, so it begins at 20 + 5 = 25.
    EXPECT_EQ(cell.imageFrameForCellFrame(Rect { 10, 20, 100, 41 }), (Rect { 13, 25, 32, 32 }));
    EXPECT_EQ(cell.cellSize().width, textOnly.width + 35.0f);
    // An icon widens the cell but does not make it taller, even when it is higher than the line of
    // text.
    EXPECT_EQ(cell.cellSize().height, textOnly.height);
    // The text's width rounded up, plus the insets and 2.
    EXPECT_NEAR(cell.cellPadding(), 2.0f * ui::TextFieldCell::kTextInset + 2.0f, 1.0f);

    // A copy shares the picture.
    const Ref<ui::Cell> copy = cell.copy();
    // Equal cache keys mean that both images refer to the same pixel data. The cast also requires
    // copy() to keep the cell's own class.
    EXPECT_EQ(static_cast<ImageAndTextCell&>(*copy).image().cacheKey(), icon.cacheKey());
}

TEST(ImageAndTextCell, IconsTakeTheCellHeightAndSixteenInLowRows)
{
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::blue);
    icon.setText(QStringLiteral("name"), QStringLiteral("icon"));
    // The frame begins at 10, 40. In the last row the icon's top is at 40 + 18 - 16 = 42.
    const struct {
        float height;
        Rect image;
    } cases[] = {
        { 16.0f, Rect { 13, 40, 16, 16 } },
        { 24.0f, Rect { 13, 40, 24, 24 } },
        // 18 high: scaled to 18 wide, then 16 by 16, its bottom on the cell's bottom.
        { 18.0f, Rect { 13, 42, 16, 16 } },
    };
    for (const auto& c : cases) {
        ImageAndTextCell cell;
        cell.setStringValue(QStringLiteral("Bass.aif"));
        cell.setImage(icon);
        cell.setDrawsBackground(true);
        cell.setBackgroundColor(Qt::yellow);
        RecordingCanvas canvas;
        cell.drawWithFrame(canvas, Rect { 10, 40, 200, c.height });
        const auto images = canvas.operationsOfKind(RecordingCanvas::Kind::Image);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].rect, c.image) << c.height;
        EXPECT_EQ(images[0].operation, ui::CompositeOperation::SourceOver);
        // The icon's part is filled first; the text starts 3 after it, plus the text inset.
        const auto fills = canvas.operationsOfKind(RecordingCanvas::Kind::Fill);
        ASSERT_FALSE(fills.empty());
        // The filled part follows the icon as scaled to the height, not as finally drawn. For a
        // height of 18 it is 18 + 3 = 21 wide although the icon shows at 16, and the text then
        // begins at 10 + 21 + 3 = 34 plus the inset.
        const float slice = 32.0f * (c.height / 32.0f) + 3.0f;
        EXPECT_EQ(fills[0].rect, (Rect { 10, 40, slice, c.height }));
        const auto texts = canvas.operationsOfKind(RecordingCanvas::Kind::Text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rect.x, 10.0f + slice + 3.0f + ui::TextFieldCell::kTextInset) << c.height;
    }
}

TEST(ImageAndTextCell, TextIsCentredInTheHeight)
{
    ImageAndTextCell cell;
    cell.setStringValue(QStringLiteral("Bass.aif"));
    const float line = cell.cellSize().height;
    RecordingCanvas canvas;
    cell.drawWithFrame(canvas, Rect { 0, 100, 200, 40 });
    const auto texts = canvas.operationsOfKind(RecordingCanvas::Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NEAR(texts[0].rect.y, 100.0f + std::floor((40.0f - line) / 2.0f), 1.0f);
    EXPECT_EQ(texts[0].rect.x, ui::TextFieldCell::kTextInset);
}

} // namespace
