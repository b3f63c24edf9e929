// verdanel-controls-window: shows the controls window in a real window and takes orders on its
// standard input while a test drives it with real input (xdotool). Says
// "ready <window id> <artwork x> <artwork y> <first row x> <first row y>" (points on the screen)
// once on screen, then:
//   "item N"         -> "item <x> <y>": the centre of item N's place once the pop-up is open;
//   "shoot N PATH"   -> "shot": once item N is highlighted, the screen round the window into PNG;
//   "quit"           -> quits.
// Of its own accord it says "chose N" when an artwork item is chosen and "row N" when the
// table's selection changes. Gives up once the test that drives it has gone.
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include "UI/Application/Application.h"
#include "UI/Tests/WindowProgram.h"
#include "Verdanel/PopUpMatrixItem.h"
#include "Verdanel/Tests/ControlsDemoWindow.h"

using uitest::say;

int main(int argc, char** argv)
{
    ui::Application application(argc, argv);
    ControlsDemoWindow window;
    window.move(40, 40);
    window.show();
    window.raise();
    window.activateWindow();
    PopUpMatrixButtonCell& cell = window.artwork().cell();
    QObject::connect(&window.artwork(), &PopUpMatrixButton::triggered,
        [](PopUpMatrixButton* button) { say(QStringLiteral("chose %1").arg(button->indexOfSelectedItem())); });
    window.selectionChanged = [](int row) { say(QStringLiteral("row %1").arg(row)); };

    // Orders wait for their condition, checked every 20 ms.
    uitest::WindowProgram program(application);
    bool announced = false;
    program.pending = [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return false;
        const QPoint artwork = window.artwork().mapToGlobal(window.artwork().rect().center());
        const QRect first = window.table().visualRect(window.table().model()->index(0, 0));
        const QPoint row = window.table().viewport()->mapToGlobal(first.center());
        say(QStringLiteral("ready %1 %2 %3 %4 %5")
                .arg(window.winId())
                .arg(artwork.x())
                .arg(artwork.y())
                .arg(row.x())
                .arg(row.y()));
        announced = true;
        return true;
    };

    program.onOrder([&](const QStringList& order) {
        if (order.value(0) == QLatin1String("item")) {
            const int item = order.value(1).toInt();
            program.pending = [&cell, item] {
                if (!cell.isWindowVisible())
                    return false;
                PopUpMatrixItem& grid = *cell.menuMatrix();
                for (int r = 0; r < grid.numberOfRows(); ++r)
                    for (int c = 0; c < grid.numberOfColumns(); ++c)
                        if (grid.cellAtRow(r, c)->menuItem() && grid.cellAtRow(r, c)->itemIndex() == item) {
                            const ui::Rect frame = grid.cellFrameAtRow(r, c);
                            const QPoint centre = grid.mapToGlobal(
                                QPoint(int(frame.x + frame.width / 2), int(frame.y + frame.height / 2)));
                            say(QStringLiteral("item %1 %2").arg(centre.x()).arg(centre.y()));
                        }
                return true;
            };
        } else if (order.value(0) == QLatin1String("shoot")) {
            const int item = order.value(1).toInt();
            const QString path = order.mid(2).join(' ');
            program.pending = [&window, &cell, item, path] {
                const PopUpMatrixItemCell* hovered = cell.menuMatrix()->selectedCell();
                if (!hovered || hovered->itemIndex() != item)
                    return false;
                window.repaint();
                cell.popUpWindow()->repaint();
                const QRect area = window.frameGeometry().united(cell.popUpWindow()->geometry()).adjusted(-8, -8, 8, 8);
                const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
                say(shot.save(path, "PNG") ? QStringLiteral("shot") : QStringLiteral("unsaved"));
                return true;
            };
        }
    });
    return application.exec();
}
