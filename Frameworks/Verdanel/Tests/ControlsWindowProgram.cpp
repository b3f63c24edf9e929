// verdanel-controls-window: shows the controls window in a real window and takes orders on its
// standard input while a test drives it with real input (xdotool). Says
// "ready <window id> <artwork x> <artwork y> <first row x> <first row y>" (points on the screen)
// once on screen, then:
//   "item N"         -> "item <x> <y>": the centre of item N's place once the pop-up is open;
//   "shoot N PATH"   -> "shot": once item N is highlighted, the screen round the window into PNG;
//   "quit"           -> quits.
// Of its own accord it says "chose N" when an artwork item is chosen and "row N" when the
// table's selection changes. Gives up after 60 s.
#include <cstdio>
#include <functional>
#include <string>

#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include "ControlsDemoWindow.h"
#include "PopUpMatrixItem.h"
#include "UI/Application.h"

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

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
    std::function<bool()> pending;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (pending && pending())
            pending = nullptr;
    });
    poll.start(20);

    bool announced = false;
    pending = [&] {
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

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string buffer;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char bytes[256];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) {
            input.setEnabled(false);
            return;
        }
        buffer.append(bytes, static_cast<std::size_t>(count));
        std::size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            const QStringList order = QString::fromStdString(buffer.substr(0, end)).split(' ');
            buffer.erase(0, end + 1);
            if (order.value(0) == QLatin1String("quit")) {
                application.exit(0);
            } else if (order.value(0) == QLatin1String("item")) {
                const int item = order.value(1).toInt();
                pending = [&cell, item] {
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
                pending = [&window, &cell, item, path] {
                    const PopUpMatrixItemCell* hovered = cell.menuMatrix()->selectedCell();
                    if (!hovered || hovered->itemIndex() != item)
                        return false;
                    window.repaint();
                    cell.popUpWindow()->repaint();
                    const QRect area
                        = window.frameGeometry().united(cell.popUpWindow()->geometry()).adjusted(-8, -8, 8, 8);
                    const QPixmap shot
                        = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
                    say(shot.save(path, "PNG") ? QStringLiteral("shot") : QStringLiteral("unsaved"));
                    return true;
                };
            }
        }
    });
    QTimer::singleShot(60000, &application, [&] { application.exit(3); });
    return application.exec();
}
