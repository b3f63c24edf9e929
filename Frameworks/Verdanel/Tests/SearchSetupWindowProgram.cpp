// verdanel-search-setup-window INDEX FOLDER...: a window with the search set-up sheet open over
// it, on a loop index in the file INDEX holding the folders given, for a test that drives it with
// real input (xdotool). Says "ready <window id> <box x> <box y> <row x> <row y> <index x> <index y>
// <done x> <done y>" (points on the screen: the first row's check box and name, the index-now and
// done buttons) once on screen, then:
//   "finished"    -> "finished <status line>" once a run has ended and the sheet is idle again;
//   "enabled"     -> "enabled <0|1>": whether the first folder takes part in searches;
//   "frames"      -> "frames <window's left top right bottom> <sheet's left top right bottom>";
//   "shoot PATH"  -> "shot": the screen round the window into PNG;
//   "quit"        -> quits.
// Of its own accord it says "exited" when the sheet has ended. Gives up once the test that drives it
// has gone.
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "Foundation/NotificationCenter.h"
#include "UI/Application/Application.h"
#include "UI/Controls/TableView.h"
#include "UI/Tests/WindowProgram.h"
#include "Verdanel/Files/SearchSetup.h"
#include "Verdanel/Files/SearchSetupCheckBoxCell.h"
#include "Verdanel/Files/SearchSetupSheet.h"

using uitest::say;

int main(int argc, char** argv)
{
    ui::Application application(argc, argv);
    if (argc < 3)
        return 2;
    loop::CSearchEngineRef engine = loop::CSearchEngine::New(argv[1]);
    for (int i = 2; i < argc; ++i)
        engine->addDirectory(argv[i]);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Loop Browser"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("The search tab of a loop browser"), &window));
    window.resize(460, 700); // the browser's own size at its first start
    window.move(40, 40);
    window.show();

    SearchSetup setup;
    setup.setController([&engine] { return engine; });
    setup.awakeFromNib();
    SearchSetupSheet sheet(setup, &window);
    auto exited = foundation::NotificationCenter::defaultCenter().addObserver(
        SearchSetupExitedNotification, {}, [](const foundation::Notification&) { say(QStringLiteral("exited")); });
    foundation::NotificationCenter::defaultCenter().post(SearchSetupEnteredNotification);
    setup.prepForSheet();
    sheet.beginSheet(&window);

    uitest::WindowProgram program(application);
    auto centre = [](QWidget& widget) { return widget.mapToGlobal(widget.rect().center()); };
    program.pending = [&] {
        if (!sheet.windowHandle() || !sheet.windowHandle()->isExposed() || sheet.table().numberOfRows() == 0)
            return false;
        ui::TableView& table = sheet.table();
        const ui::Rect box = SearchSetupCheckBoxCell::boxFrame(table.frameOfCellAtColumn(0, 0));
        const ui::Rect name = table.frameOfCellAtColumn(1, 0);
        const QPoint boxPoint
            = table.viewport()->mapToGlobal(QPoint(int(box.x + box.width / 2), int(box.y + box.height / 2)));
        const QPoint namePoint
            = table.viewport()->mapToGlobal(QPoint(int(name.x + name.width / 2), int(name.y + name.height / 2)));
        const QPoint index = centre(sheet.button(SearchSetupView::kIndexDirectoryNow));
        const QPoint done = centre(sheet.button(SearchSetupView::kDone));
        say(QStringLiteral("ready %1 %2 %3 %4 %5 %6 %7 %8 %9")
                .arg(sheet.winId())
                .arg(boxPoint.x())
                .arg(boxPoint.y())
                .arg(namePoint.x())
                .arg(namePoint.y())
                .arg(index.x())
                .arg(index.y())
                .arg(done.x())
                .arg(done.y()));
        return true;
    };
    program.onOrder([&](const QStringList& order) {
        if (order.value(0) == QLatin1String("finished")) {
            program.pending = [&] {
                if (!sheet.statusLine().text().startsWith(QLatin1String("Finished"))
                    || !sheet.button(SearchSetupView::kDone).isEnabled())
                    return false;
                say(QStringLiteral("finished ") + sheet.statusLine().text());
                return true;
            };
        } else if (order.value(0) == QLatin1String("enabled")) {
            say(QStringLiteral("enabled %1").arg(engine->getIndexFile(0)->getEnabled() ? 1 : 0));
        } else if (order.value(0) == QLatin1String("frames")) {
            const QRect outer = window.frameGeometry(), inner = sheet.frameGeometry();
            say(QStringLiteral("frames %1 %2 %3 %4 %5 %6 %7 %8")
                    .arg(outer.left())
                    .arg(outer.top())
                    .arg(outer.right())
                    .arg(outer.bottom())
                    .arg(inner.left())
                    .arg(inner.top())
                    .arg(inner.right())
                    .arg(inner.bottom()));
        } else if (order.value(0) == QLatin1String("shoot")) {
            const QString path = order.mid(1).join(' ');
            window.repaint();
            sheet.repaint();
            const QRect area = window.frameGeometry().united(sheet.frameGeometry()).adjusted(-8, -8, 8, 8);
            const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            say(shot.save(path, "PNG") ? QStringLiteral("shot") : QStringLiteral("unsaved"));
        }
    });
    return application.exec();
}
