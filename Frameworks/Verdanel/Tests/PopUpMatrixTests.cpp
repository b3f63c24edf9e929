// The pop-up matrix button: its items and grid, the window's place on the screen, tracking by
// click and by hold on a manual clock, the flash and the fade, and dropped pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "Foundation/ParameterAssertion.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Drawing/RecordingCanvas.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/PopUpMatrixButton.h"
#include "Verdanel/PopUpMatrixItem.h"
#include "Verdanel/ScreenForRect.h"

using ui::RecordingCanvas;
using ui::Rect;

namespace {

// One solid colour throughout, so a single pixel read back later is enough to tell which picture
// an item or the button holds.
QImage swatch(QColor color, int size = 64)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The titles of the grid's places, row by row ("-" a separator, "" an empty place).
std::vector<std::vector<std::string>> gridTitles(PopUpMatrixButtonCell& cell)
{
    // The grid is brought up to date with the cell's items before it is read, so callers can add
    // items or change the row length and call this straight away.
    cell.updateMenuMatrix();
    const PopUpMatrixItem& grid = *cell.menuMatrix();
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < grid.numberOfRows(); ++row) {
        rows.emplace_back();
        for (int column = 0; column < grid.numberOfColumns(); ++column) {
            // A place past the last item still has a cell, but that cell has no menu item; the
            // null is what tells an empty place from an item with an empty title.
            const ui::MenuItem* item = grid.cellAtRow(row, column)->menuItem();
            rows.back().push_back(!item ? "" : item->isSeparatorItem() ? "-" : item->title());
        }
    }
    return rows;
}

TEST(PopUpMatrixButtonCell, SeparatorsStartRowsAndRowsHoldTheItemsPerRow)
{
    // No row length is set here, so this also holds the default of three: seven items give rows of
    // 3, 3 and 1, the last one padded with two empty places.
    PopUpMatrixButtonCell seven;
    seven.addItemsWithTitles({ "1", "2", "3", "4", "5", "6", "7" });
    EXPECT_EQ(gridTitles(seven),
        (std::vector<std::vector<std::string>> { { "1", "2", "3" }, { "4", "5", "6" }, { "7", "", "" } }));
    PopUpMatrixButtonCell separated;
    separated.addItemsWithTitles({ "A", "B" });
    separated.addSeparatorItem();
    separated.addItemsWithTitles({ "C", "D" });
    // The separator takes a place of its own. It breaks off the first row after B, leaving one
    // place empty, and stands first in the second, where C and D fill the remaining two of three
    // places.
    EXPECT_EQ(gridTitles(separated), (std::vector<std::vector<std::string>> { { "A", "B", "" }, { "-", "C", "D" } }));
    PopUpMatrixButtonCell two;
    two.addItemsWithTitles({ "A", "B" });
    two.setNumberOfItemsPerRow(0);
    // A row length of zero is raised to one, which lays the two items out as a single column.
    EXPECT_EQ(two.numberOfItemsPerRow(), 1);
    EXPECT_EQ(gridTitles(two), (std::vector<std::vector<std::string>> { { "A" }, { "B" } }));
    // The grid is sized to its places, one point apart.
    EXPECT_EQ(two.menuMatrix()->size(), QSize(43, 87));
}

TEST(PopUpMatrixButtonCell, ItemsSelectionAndSizes)
{
    PopUpMatrixButtonCell cell;
    EXPECT_EQ(cell.itemSize(), (ui::Size { 43, 43 }));
    // The size given is the picture's; the place adds 3 points on each side, so 32 becomes 32 + 6
    // = 38. By the same sum the default place of 43 leaves 37 for a picture.
    cell.setItemSize(ui::Size { 32, 32 });
    EXPECT_EQ(cell.itemSize(), (ui::Size { 38, 38 }));
    EXPECT_EQ(cell.menuMatrix()->cellSize(), (ui::Size { 38, 38 }));
    // With no items there is nothing to fall back on, so selecting throws. Once there are items,
    // an index out of range is brought to the last one instead, as the calls further down show.
    EXPECT_THROW(cell.selectItemAtIndex(0), foundation::ParameterAssertion);

    cell.addItemWithImage(swatch(Qt::red));
    cell.addItemWithTitle(QStringLiteral("Blue"));
    cell.insertItemWithTitle(QStringLiteral("First"), 0);
    // Index 0 now means the inserted item: the button shows First, not the red swatch that held
    // this index before.
    EXPECT_EQ(cell.indexOfSelectedItem(), 0);
    EXPECT_EQ(cell.title(), QStringLiteral("First"));
    // What is not a picture becomes a separator at the end.
    cell.addItemsWithImages({ swatch(Qt::green), QImage() });
    // The order is now First, red, Blue, green, separator; the indices below rely on it.
    ASSERT_EQ(cell.numberOfItems(), 5);
    EXPECT_TRUE(cell.itemArray()[4].isSeparatorItem());
    EXPECT_EQ(cell.itemArray()[1].title(), "");
    EXPECT_FALSE(cell.itemArray()[1].image().isNull());

    // Past the end means the last item, index 4, even though that is a separator.
    cell.selectItemAtIndex(10);
    EXPECT_EQ(cell.indexOfSelectedItem(), 4);
    cell.selectItemAtIndex(1);
    EXPECT_TRUE(cell.title().isEmpty());
    EXPECT_EQ(cell.image().pixelColor(0, 0), QColor(Qt::red));
    // The selection stood at 1, so the 4 that follows shows that a negative index also moves to
    // the last item rather than being ignored.
    cell.selectItemAtIndex(-1);
    EXPECT_EQ(cell.indexOfSelectedItem(), 4);
    // Inserting is stricter than selecting: index 9 in a list of five throws instead of being
    // brought into range.
    EXPECT_THROW(cell.insertItemWithTitle(QStringLiteral("Far"), 9), foundation::ParameterAssertion);
}

TEST(PopUpMatrixButtonCell, TheWindowKeepsInsideTheVisibleScreen)
{
    const QRect visible(0, 0, 800, 600);
    // The margins differ: 4 at the sides, 10 at top and bottom. With this size the right-hand
    // limit is 800 - 4 - 100 = 696 and the lower one 600 - 10 - 120 = 470; an anchor at height 2
    // is pushed down to 10.
    const QSize size(100, 120);
    const struct {
        QPoint anchor;
        QPoint origin;
    } cases[] = {
        { { 50, 50 }, { 50, 50 } },
        // Past the right edge: ends 4 inside it.
        { { 760, 50 }, { 696, 50 } },
        // Below the bottom: its bottom 10 above it.
        { { 50, 560 }, { 50, 470 } },
        { { -20, 50 }, { 4, 50 } },
        // Up to 4 past the left edge is left as it is.
        { { -3, 50 }, { -3, 50 } },
        { { 50, 2 }, { 50, 10 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PopUpMatrixButtonCell::windowOriginForAnchor(c.anchor, size, visible), c.origin) << c.anchor.x();
}

TEST(ScreenForRect, TheScreenCoveredMostElseTheNearest)
{
    const std::vector<QRect> screens { QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768) };
    // The rectangle runs from 770 to 870, so 30 of its columns lie on the first screen and 70 on
    // the second. Moved left by 40 in the next check, the shares are swapped and the first screen
    // wins.
    EXPECT_EQ(IndexOfScreenForRect(screens, QRect(770, 100, 100, 50), false), 1);
    EXPECT_EQ(IndexOfScreenForRect(screens, QRect(730, 100, 100, 50), false), 0);
    // Equal areas: the first.
    EXPECT_EQ(IndexOfScreenForRect(screens, QRect(750, 100, 100, 50), false), 0);
    // No screen is touched here or in the next check, so distance decides: the point far right
    // goes to the second screen, the one to the lower left to the first.
    EXPECT_EQ(IndexOfScreenForRect(screens, QRect(2000, 100, 10, 10), false), 1);
    EXPECT_EQ(IndexOfScreenForRect(screens, QRect(-500, 900, 10, 10), false), 0);
    // With the last argument true there is no falling back on the nearest screen: a rectangle that
    // touches none gives -1, which callers must check before using it as an index.
    EXPECT_EQ(IndexOfScreenForRect(screens, QRect(2000, 100, 10, 10), true), -1);
    // This one asks for the screens Qt really has, so it checks no more than that one is found.
    EXPECT_NE(ScreenForRect(QRect(10, 10, 10, 10), false), nullptr);
}

TEST(PopUpMatrixItem, DrawsPlacesThenTheLinesBetweenThem)
{
    PopUpMatrixButtonCell cell;
    cell.addItemsWithTitles({ "A", "B", "C", "D" });
    cell.addItemWithImage(swatch(Qt::red, 80));
    cell.updateMenuMatrix();
    PopUpMatrixItem& grid = *cell.menuMatrix();
    // Five items in rows of three need two rows: 3 * 43 + 2 = 131 wide and 2 * 43 + 1 = 87 high.
    // The red swatch, index 4, lies in the middle of the second row, and the sixth place is empty.
    ASSERT_EQ(grid.size(), QSize(131, 87));
    grid.selectCellAtRow(0, 1);
    RecordingCanvas canvas;
    grid.drawRect(canvas, Rect { 0, 0, 131, 87 });

    std::vector<std::pair<ui::Point, ui::Point>> lines;
    for (const auto& line : canvas.operationsOfKind(RecordingCanvas::Kind::Line)) {
        lines.emplace_back(line.from, line.to);
        EXPECT_EQ(line.color, PopUpMatrixItem::gridLineColor());
        EXPECT_EQ(line.width, 1.0f);
    }
    // The gap between the first two columns runs from 43 to 44 and the next one from 87 to 88. A
    // line of width 1 centred on 43.5 or 87.5 fills its gap exactly and touches no place on either
    // side.
    EXPECT_EQ(lines,
        (std::vector<std::pair<ui::Point, ui::Point>> {
            { { 43.5f, 0 }, { 43.5f, 87 } }, { { 87.5f, 0 }, { 87.5f, 87 } }, { { 0, 43.5f }, { 131, 43.5f } } }));
    const auto fills = canvas.operationsOfKind(RecordingCanvas::Kind::Fill);
    // Six fills for five items: the empty place is painted too. They come row by row, so the
    // second fill belongs to the place selected above, whose left edge is 43 + 1 = 44.
    ASSERT_EQ(fills.size(), 6u);
    EXPECT_EQ(fills[1].rect, (Rect { 44, 0, 43, 43 }));
    EXPECT_EQ(fills[1].color, PopUpMatrixItemCell::highlightColor());
    EXPECT_NE(fills[0].color, PopUpMatrixItemCell::highlightColor());
    // The picture, inset 3 and scaled to fit, over its place.
    const auto images = canvas.operationsOfKind(RecordingCanvas::Kind::Image);
    ASSERT_EQ(images.size(), 1u);
    // The place starts at 44 in both directions; 44 + 3 = 47, and 43 - 6 = 37 is left for the
    // swatch, which is scaled down from 80.
    EXPECT_EQ(images[0].rect, (Rect { 47, 47, 37, 37 }));
    EXPECT_EQ(images[0].operation, ui::CompositeOperation::SourceAtop);
}

// A button in a window, its pop-up on a manual clock, with the place of each item on screen.
struct ButtonFixture {
    ButtonFixture()
    {
        // The pointer starts away from where the window pops up.
        QCursor::setPos(QPoint(700, 500));
        window.resize(300, 200);
        // The window is its parent and deletes it, so the fixture keeps a plain pointer.
        button = new PopUpMatrixButton(&window);
        button->setGeometry(20, 20, 48, 48);
        button->addItemsWithImages({ swatch(Qt::red), swatch(Qt::green), swatch(Qt::blue), swatch(Qt::yellow) });
        QObject::connect(button, &PopUpMatrixButton::triggered, [this](PopUpMatrixButton* sender) {
            EXPECT_EQ(sender, button);
            // The index is read while the signal is being handled, so the recorded values also
            // show that the selection has changed before the signal goes out.
            actions.push_back(sender->indexOfSelectedItem());
        });
        window.show();
        uitest::processEvents();
    }

    PopUpMatrixButtonCell& cell() { return button->cell(); }
    QPoint buttonCentre() const { return QPoint(24, 24); }
    // The centre of an item's place, on the screen.
    QPoint itemOnScreen(int row, int column)
    {
        // The frame is in the grid's own coordinates and goes through the grid widget to the
        // screen. The pop-up therefore has to be open and placed before a test asks for this
        // point.
        const Rect frame = cell().menuMatrix()->cellFrameAtRow(row, column);
        return cell().menuMatrix()->mapToGlobal(
            QPoint(int(frame.x + frame.width / 2), int(frame.y + frame.height / 2)));
    }
    void mouse(QWidget& widget, QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
    {
        // Qt names no button for a move, only the set of those held down; for a press or release
        // the button that changed is named. The caller passes the held set, which is empty on
        // release.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, widget.mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    }
    void pressButton() { uitest::press(*button, buttonCentre()); }
    void releaseButton() { uitest::release(*button, buttonCentre()); }
    // A click inside the open window: its press goes to the grid, as its release.
    void clickAt(QPoint global)
    {
        QCursor::setPos(global);
        // While the window stays open after a click, the pointer is looked up at this period. One
        // period has to pass after the pointer is moved, so that the item under it is highlighted
        // before the press arrives.
        clock.advance(PopUpMatrixButtonCell::kClickModePeriod);
        mouse(*cell().menuMatrix(), QEvent::MouseButtonPress, global, Qt::LeftButton);
        mouse(*cell().menuMatrix(), QEvent::MouseButtonRelease, global, Qt::NoButton);
    }

    // Declared before the window and so destroyed after it: the button and its cell are gone
    // before the clock that runs their timers.
    ui::ManualTimerScheduler clock;
    QWidget window;
    PopUpMatrixButton* button;
    std::vector<int> actions;
};

TEST(PopUpMatrixButton, AClickLeavesTheWindowOpenUntilAnItemIsClicked)
{
    ButtonFixture fixture;
    fixture.button->setNumberOfItemsPerRow(2);
    fixture.pressButton();
    ASSERT_TRUE(fixture.cell().isWindowVisible());
    // Under the button, whose pressed picture is darkened meanwhile.
    QWidget& popUp = *fixture.cell().popUpWindow();
    // The button is 48 high, so the window's upper left corner meets the button's lower left one.
    EXPECT_EQ(popUp.geometry().topLeft(), fixture.button->mapToGlobal(QPoint(0, 48)));
    EXPECT_TRUE(fixture.cell().isHighlighted());
    // The current item is marked.
    EXPECT_EQ(fixture.cell().menuMatrix()->selectedCell()->itemIndex(), 0);
    fixture.releaseButton();
    // The pointer rests away from the items for a full second, and the window neither closes nor
    // chooses anything by itself.
    fixture.clock.advance(1.0);
    EXPECT_TRUE(fixture.cell().isTracking());
    EXPECT_TRUE(popUp.isVisible());

    // With two items in a row the third, blue, starts the second row: row 1, column 0 is index 2.
    const QPoint blue = fixture.itemOnScreen(1, 0);
    QCursor::setPos(blue);
    fixture.clock.advance(PopUpMatrixButtonCell::kClickModePeriod);
    // The test has sent no mouse event to the grid yet; the highlight has followed the pointer's
    // position alone.
    EXPECT_EQ(fixture.cell().menuMatrix()->selectedCell()->itemIndex(), 2);
    fixture.clickAt(blue);
    EXPECT_FALSE(fixture.cell().isTracking());
    EXPECT_FALSE(fixture.cell().isHighlighted());
    // The action is sent on the click itself, not after the flash and the fade that follow it.
    EXPECT_EQ(fixture.actions, std::vector<int> { 2 });
    EXPECT_EQ(fixture.cell().indexOfSelectedItem(), 2);
    EXPECT_EQ(fixture.cell().image().pixelColor(0, 0), QColor(Qt::blue));

    // The chosen place blinks off, on, off 0.07 s apart; the fade waits for it.
    PopUpMatrixItemCell& chosen = *fixture.cell().menuMatrix()->cellAtRow(1, 0);
    EXPECT_TRUE(fixture.cell().isFlashing());
    std::vector<bool> blinks;
    // A small step off the beat, so that each sample falls between two flash ticks. At 0.07 s a
    // tick the samples are taken at 0.01, 0.08, 0.15, 0.22 and 0.29 s, and the first still sees
    // the place highlighted.
    fixture.clock.advance(0.01);
    for (int tick = 0; tick < 5; ++tick) {
        blinks.push_back(chosen.isHighlighted());
        EXPECT_EQ(fixture.cell().windowAlpha(), 1.0);
        fixture.clock.advance(PopUpMatrixButtonCell::kFlashInterval);
    }
    EXPECT_EQ(blinks, (std::vector<bool> { true, false, true, false, false }));
    EXPECT_FALSE(fixture.cell().isFlashing());
    EXPECT_TRUE(fixture.cell().isFading());
    EXPECT_LT(fixture.cell().windowAlpha(), 1.0);
    // Refused while it fades.
    fixture.pressButton();
    // The window is still on screen here, but a press in this state must not start tracking again,
    // or the running fade would take the window away under the new choice.
    EXPECT_FALSE(fixture.cell().isTracking());
    fixture.releaseButton();
    fixture.clock.advance(0.5);
    EXPECT_FALSE(popUp.isVisible());
    EXPECT_FALSE(fixture.cell().isWindowVisible());
    EXPECT_FALSE(fixture.cell().isFading());
    // The alpha is put back once the window is out, so that the next pop-up starts opaque.
    EXPECT_EQ(fixture.cell().windowAlpha(), 1.0);
    EXPECT_EQ(fixture.actions.size(), 1u);
}

TEST(PopUpMatrixButton, TheFadeStepsTheAlphaDownAndOrdersTheWindowOutOneTickAfterItIsTransparent)
{
    ButtonFixture fixture;
    fixture.pressButton();
    fixture.releaseButton();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to the window around the button rather than to the button itself; it still closes the
    // pop-up. Nothing was chosen, so there is no flash and the fade starts at once.
    QCoreApplication::sendEvent(&fixture.window, &escape);
    std::vector<double> alphas;
    std::vector<bool> visible;
    for (int tick = 0; tick < 5; ++tick) {
        fixture.clock.advance(PopUpMatrixButtonCell::kFadeInterval);
        alphas.push_back(fixture.cell().windowAlpha());
        visible.push_back(fixture.cell().isWindowVisible());
    }
    EXPECT_NEAR(alphas[0], 0.6, 1e-9);
    EXPECT_NEAR(alphas[1], 0.2, 1e-9);
    // Each tick takes off 0.4: 1.0, 0.6, 0.2, then -0.2. The alpha is not held at zero, and the
    // window is still ordered in after this third tick; the fourth orders it out and restores 1.0.
    EXPECT_NEAR(alphas[2], -0.2, 1e-9);
    EXPECT_EQ(alphas[3], 1.0);
    EXPECT_EQ(visible, (std::vector<bool> { true, true, true, false, false }));
    EXPECT_TRUE(fixture.actions.empty());
}

TEST(PopUpMatrixButton, AKeyOrAnotherApplicationClosesTheWindowWithoutAChoice)
{
    for (const bool byKey : { true, false }) {
        ButtonFixture fixture;
        fixture.pressButton();
        fixture.releaseButton();
        // The pointer is put over the second item and left there for a while, so that closing
        // without a choice is tested with an item under the pointer and not merely over empty
        // space.
        QCursor::setPos(fixture.itemOnScreen(0, 1));
        fixture.clock.advance(0.1);
        ASSERT_TRUE(fixture.cell().isTracking());
        if (byKey) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::sendEvent(fixture.button, &key);
            // The key is used up by closing the window, so it does not go on to do something else.
            EXPECT_TRUE(key.isAccepted());
        } else {
            QApplicationStateChangeEvent away(Qt::ApplicationInactive);
            // Stands for the user switching to another application; it goes to the application
            // object, not to a widget.
            QCoreApplication::sendEvent(qApp, &away);
        }
        EXPECT_FALSE(fixture.cell().isTracking()) << byKey;
        EXPECT_TRUE(fixture.cell().isFading()) << byKey;
        EXPECT_TRUE(fixture.actions.empty()) << byKey;
        EXPECT_EQ(fixture.cell().indexOfSelectedItem(), 0) << byKey;
    }
}

TEST(PopUpMatrixButton, HoldingThenDraggingOntoAnItemChoosesItOnRelease)
{
    ButtonFixture fixture;
    fixture.pressButton();
    // Once the button has been held this long, the press counts as a hold: the release will
    // decide, and the window no longer stays open after it.
    fixture.clock.advance(PopUpMatrixButtonCell::kHoldDelay);
    const QPoint green = fixture.itemOnScreen(0, 1);
    // The moves and the release go to the button although the pointer is over the pop-up, because
    // Qt keeps sending the mouse to the widget that was pressed until the button is let go.
    fixture.mouse(*fixture.button, QEvent::MouseMove, green, Qt::LeftButton);
    EXPECT_EQ(fixture.cell().menuMatrix()->selectedCell()->itemIndex(), 1);
    fixture.mouse(*fixture.button, QEvent::MouseButtonRelease, green, Qt::NoButton);
    EXPECT_EQ(fixture.actions, std::vector<int> { 1 });
}

TEST(PopUpMatrixButton, AHeldPressReleasedOutsideTheWindowOrWithoutMovingChoosesNothing)
{
    ButtonFixture fixture;
    fixture.pressButton();
    fixture.clock.advance(PopUpMatrixButtonCell::kHoldDelay);
    // After the hold delay a release over the button itself closes the window, where a quick click
    // would have left it open.
    fixture.releaseButton();
    EXPECT_FALSE(fixture.cell().isTracking());
    EXPECT_TRUE(fixture.actions.empty());
    // Lets the fade finish; a press during it would be refused and the second half of the test
    // would not begin.
    fixture.clock.advance(1.0);
    EXPECT_FALSE(fixture.cell().isWindowVisible());

    // A drag of more than 3 points holds at once; one item highlighted, then left behind.
    fixture.pressButton();
    const QPoint start = fixture.button->mapToGlobal(fixture.buttonCentre());
    // Three points each way are still within the limit; the next move, 4 points down, passes it
    // and turns the press into a hold without any time passing on the clock.
    fixture.mouse(*fixture.button, QEvent::MouseMove, start + QPoint(3, 3), Qt::LeftButton);
    fixture.mouse(*fixture.button, QEvent::MouseMove, start + QPoint(0, 4), Qt::LeftButton);
    fixture.mouse(*fixture.button, QEvent::MouseMove, fixture.itemOnScreen(0, 2), Qt::LeftButton);
    EXPECT_EQ(fixture.cell().menuMatrix()->selectedCell()->itemIndex(), 2);
    const QPoint outside = fixture.cell().popUpWindow()->geometry().bottomRight() + QPoint(20, 20);
    fixture.mouse(*fixture.button, QEvent::MouseMove, outside, Qt::LeftButton);
    // Leaving the window clears the highlight, so the release that follows has no item to choose.
    EXPECT_EQ(fixture.cell().menuMatrix()->selectedCell(), nullptr);
    fixture.mouse(*fixture.button, QEvent::MouseButtonRelease, outside, Qt::NoButton);
    EXPECT_TRUE(fixture.actions.empty());
    EXPECT_TRUE(fixture.cell().isFading());
}

TEST(PopUpMatrixButton, ASmallDragStillCountsAsAClick)
{
    ButtonFixture fixture;
    fixture.pressButton();
    const QPoint start = fixture.button->mapToGlobal(fixture.buttonCentre());
    // The distance is taken for each direction apart: this diagonal is about 4.2 points long, yet
    // with 3 across and 3 up it remains a click, and the window stays open after the release.
    fixture.mouse(*fixture.button, QEvent::MouseMove, start + QPoint(3, -3), Qt::LeftButton);
    fixture.mouse(*fixture.button, QEvent::MouseButtonRelease, start + QPoint(3, -3), Qt::NoButton);
    fixture.clock.advance(1.0);
    EXPECT_TRUE(fixture.cell().isTracking());
    // A click on the button again closes the window without a choice.
    fixture.pressButton();
    fixture.releaseButton();
    EXPECT_FALSE(fixture.cell().isTracking());
    EXPECT_TRUE(fixture.actions.empty());
}

TEST(PopUpMatrixButton, ArrowKeysStepThroughTheItemsPastSeparators)
{
    ButtonFixture fixture;
    fixture.button->addSeparatorItem();
    fixture.button->addItemWithImage(swatch(Qt::white));
    // The items are four pictures, a separator at 4 and the white one at 5. Selecting from code
    // sends no action, so the list of actions starts with the first key.
    fixture.button->selectItemAtIndex(3);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(fixture.button, &down);
    QCoreApplication::sendEvent(fixture.button, &down);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(fixture.button, &up);
    EXPECT_EQ(fixture.button->indexOfSelectedItem(), 3);
    // Down goes from 3 past the separator to 5; the second Down finds nothing further and sends no
    // action, which is why there are two entries for three keys. Up passes the separator again on
    // its way back to 3.
    EXPECT_EQ(fixture.actions, (std::vector<int> { 5, 3 }));
}

class DroppedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(swatch(Qt::magenta, 40).save(QString::fromStdString((folder / "Cover Art.png").string())));
        // A picture without an extension is known by its contents.
        ASSERT_TRUE(swatch(Qt::cyan, 40).save(QString::fromStdString((folder / "artwork").string()), "PNG"));
        // A file that exists and can be read but holds no picture, so that a refusal comes from
        // its contents and not from a missing file.
        QFile text(QString::fromStdString((folder / "notes.txt").string()));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
    }
    QMimeData* files(std::initializer_list<const char*> names)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const char* name : names)
            urls.append(QUrl::fromLocalFile(QString::fromStdString((folder / name).string())));
        data->setUrls(urls);
        // The drag events keep just a pointer to the data, so the fixture owns it until the test
        // is over.
        m_data.emplace_back(data);
        return data;
    }

    testsupport::TemporaryDirectory folder;
    std::vector<std::unique_ptr<QMimeData>> m_data;
};

TEST_F(DroppedFiles, OnlyOnePictureFileIsAccepted)
{
    ButtonFixture fixture;
    const struct {
        QMimeData* data;
        bool acceptable;
    } cases[] = {
        { files({ "Cover Art.png" }), true },
        { files({ "artwork" }), true },
        { files({ "notes.txt" }), false },
        { files({ "Cover Art.png", "artwork" }), false },
    };
    // One button goes through all the cases, so each drag has to leave it in the state without a
    // drag before the next one enters.
    for (const auto& c : cases) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, c.data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(fixture.button, &enter);
        // Entering does not judge the files yet: the state is the same for all four cases, and the
        // first move decides between acceptable and refused.
        EXPECT_EQ(fixture.button->draggingState(), PopUpMatrixButton::kDragEntered);
        QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction, c.data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(fixture.button, &move);
        EXPECT_EQ(move.isAccepted(), c.acceptable);
        EXPECT_EQ(fixture.button->draggingState(),
            c.acceptable ? PopUpMatrixButton::kDragAcceptable : PopUpMatrixButton::kDragRefused);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(fixture.button, &leave);
        EXPECT_EQ(fixture.button->draggingState(), PopUpMatrixButton::kNoDrag);
    }
    EXPECT_TRUE(fixture.actions.empty());
}

TEST_F(DroppedFiles, ADroppedPictureBecomesTheSelectedLastItem)
{
    ButtonFixture fixture;
    QMimeData* picture = files({ "Cover Art.png" });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, picture, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(fixture.button, &enter);
    QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction, picture, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(fixture.button, &move);
    QDropEvent drop(QPointF(12, 12), Qt::CopyAction, picture, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(fixture.button, &drop);
    // The event is left unaccepted even though the picture is taken; the checks below, not this
    // flag, show that the drop had its effect.
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(fixture.button->draggingState(), PopUpMatrixButton::kNoDrag);
    ASSERT_EQ(fixture.button->numberOfItems(), 5);
    // The picture is added after the fixture's four, at index 4, and sends the action just as a
    // chosen item does.
    EXPECT_EQ(fixture.actions, std::vector<int> { 4 });
    EXPECT_EQ(fixture.cell().image().pixelColor(5, 5), QColor(Qt::magenta));

    // A file that does not read as a picture adds nothing.
    EXPECT_FALSE(fixture.button->performDragOperation(*files({ "notes.txt" })));
    // Still five: the file is read before an item is made for it, so a failure leaves no empty
    // item behind.
    EXPECT_EQ(fixture.button->numberOfItems(), 5);

    // The setting is passed on to the widget's own acceptDrops; while that is off, Qt offers the
    // button no drags at all.
    fixture.button->setAcceptsDroppedImages(false);
    EXPECT_FALSE(fixture.button->acceptsDroppedImages());
    EXPECT_FALSE(fixture.button->acceptDrops());
    fixture.button->setAcceptsDroppedImages(true);
    EXPECT_TRUE(fixture.button->acceptDrops());
}

TEST(PopUpMatrixButtonCell, APressedPictureIsDrawnDarkened)
{
    PopUpMatrixButtonCell cell;
    cell.addItemWithImage(swatch(QColor(200, 220, 240), 32));
    RecordingCanvas canvas;
    cell.drawWithFrame(canvas, Rect { 0, 0, 48, 48 });
    const auto plain = canvas.operationsOfKind(RecordingCanvas::Kind::Image);
    // The cell is not highlighted, so the picture is drawn once and as it is; 48 - 32 leaves 16,
    // or 8 on each side.
    ASSERT_EQ(plain.size(), 1u);
    // Small pictures keep their size, centred.
    EXPECT_EQ(plain[0].rect, (Rect { 8, 8, 32, 32 }));

    const QImage dark = PopUpMatrixButtonCell::darkenedImage(swatch(QColor(200, 220, 240), 32));
    // Red, traced: 200 at 0.8 is 160, and black at 0.9 over it leaves 16 with the alpha still 0.8.
    // Half the picture on top gives 100 + 8 = 108 at an alpha of 0.5 + 0.4 = 0.9. The colour is
    // read back without its alpha, so 108 / 0.9 = 120, and 0.9 of 255 is about 230.
    const QColor shade = dark.pixelColor(4, 4);
    // 0.8 of the picture, darkened by black at 0.9, then half of the picture over it.
    EXPECT_NEAR(shade.red(), 120, 3);
    EXPECT_NEAR(shade.alpha(), 230, 2);
}

} // namespace
