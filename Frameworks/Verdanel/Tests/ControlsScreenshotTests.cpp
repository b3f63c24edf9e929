// Pictures of the shared controls: a table with cells of each kind beside formatted fields and
// the artwork button, and the same window with the artwork's pop-up matrix open, drawn
// offscreen into the build folder's screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>

#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/PopUpMatrixItem.h"
#include "Verdanel/Tests/ControlsDemoWindow.h"

namespace {

// The window with its pop-up windows drawn where they stand on the screen.
QImage photograph(QWidget& window, std::initializer_list<QWidget*> popUps)
{
    QRect area = window.rect();
    for (QWidget* popUp : popUps)
        area |= QRect(window.mapFromGlobal(popUp->geometry().topLeft()), popUp->size());
    QImage shot(area.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(QColor(60, 64, 72));
    QPainter painter(&shot);
    painter.translate(-area.topLeft());
    window.render(&painter, QPoint(0, 0));
    for (QWidget* popUp : popUps)
        popUp->render(&painter, window.mapFromGlobal(popUp->geometry().topLeft()));
    return shot;
}

TEST(ControlsScreenshot, ATableWithCellsOfEachKindAndThePopUpMatrix)
{
    ui::ManualTimerScheduler clock;
    QCursor::setPos(QPoint(5, 590));
    ControlsDemoWindow window;
    window.show();
    uitest::processEvents();
    const QImage table = photograph(window, {});
    EXPECT_TRUE(table.save(uitest::screenshotFolder() + "/controls-table.png"));
    // The selected row is drawn in the highlight, its text in the highlighted text colour.
    const QRect selected = window.table().visualRect(window.table().model()->index(6, 2));
    const QPoint inside = window.table().viewport()->mapTo(&window, selected.topLeft() + QPoint(2, 2));
    EXPECT_EQ(table.pixelColor(inside), window.table().palette().color(QPalette::Active, QPalette::Highlight));

    PopUpMatrixButton& artwork = window.artwork();
    uitest::press(artwork, QPointF(26, 26));
    uitest::release(artwork, QPointF(26, 26));
    PopUpMatrixButtonCell& cell = artwork.cell();
    ASSERT_TRUE(cell.isWindowVisible());
    const ui::Rect hovered = cell.menuMatrix()->cellFrameAtRow(1, 1);
    QCursor::setPos(cell.menuMatrix()->mapToGlobal(QPoint(int(hovered.x + 20), int(hovered.y + 20))));
    clock.advance(PopUpMatrixButtonCell::kClickModePeriod);
    ASSERT_EQ(cell.menuMatrix()->selectedCell()->itemIndex(), 5);
    const QImage popUp = photograph(window, { cell.popUpWindow() });
    EXPECT_TRUE(popUp.save(uitest::screenshotFolder() + "/controls-popup-matrix.png"));
    EXPECT_GT(popUp.height(), 0);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &escape);
    clock.advance(1.0);
    EXPECT_FALSE(cell.isWindowVisible());
}

} // namespace
